/*
 * Supplies the clock, the computer name and CPU data for log records through an environment that
 * can be swapped at run time. current returns the installed replacement if there is one, otherwise
 * a built-in instance, and install returns the environment it replaced.
 */
#include "vexil/log/environment.h"

#include <atomic>
#include <ctime>

namespace vexil::log {

namespace {
std::atomic<const environment*> g_installed{nullptr};
}

local_time environment::now() const {
  std::timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  std::tm calendar{};
  ::localtime_r(&clock.tv_sec, &calendar);
  // Calendar fields count years from 1900 and months from 0, so both are shifted; tm_mon 0 becomes
  // month 1.
  return local_time{static_cast<unsigned>(calendar.tm_year + 1900), static_cast<unsigned>(calendar.tm_mon + 1),
                    static_cast<unsigned>(calendar.tm_mday),        static_cast<unsigned>(calendar.tm_hour),
                    static_cast<unsigned>(calendar.tm_min),         static_cast<unsigned>(calendar.tm_sec)};
}

string_ref_t<wchar_t> environment::computer_name() const { return system_traits::computer_name(); }

const cpu_traits& environment::cpu() const { return system_traits::cpu(); }

const environment& environment::current() noexcept {
  static const environment machine;
  const environment* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : machine;
}

const environment* environment::install(const environment* replacement) noexcept {
  return g_installed.exchange(replacement, std::memory_order_acq_rel);
}

}  // namespace vexil::log
