#pragma once
// The run-time's two replaceable reports. A pure virtual call in a library
// that links this reaches its purecall handler (the library carries its own
// hidden __cxa_pure_virtual); when there is none, or it returns, the call
// ends the process as the run-time does. This C library never reports an
// invalid argument by itself: report_invalid_parameter is how such a report
// is made.

#include <cstdint>

namespace lumero::platform {

using invalid_parameter_handler = void (*)(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
                                           unsigned int line, std::uintptr_t reserved);
using purecall_handler = void (*)();

// Each returns the handler it replaces; null restores the run-time's default.
invalid_parameter_handler set_invalid_parameter_handler(invalid_parameter_handler handler) noexcept;
purecall_handler set_purecall_handler(purecall_handler handler) noexcept;
invalid_parameter_handler get_invalid_parameter_handler() noexcept;
purecall_handler get_purecall_handler() noexcept;

// Hands an invalid argument to the handler and returns, so the failing
// function can return its error; without a handler the process ends (abort).
void report_invalid_parameter(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
                              unsigned int line) noexcept;

}  // namespace lumero::platform
