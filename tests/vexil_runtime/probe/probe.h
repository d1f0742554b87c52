#pragma once
// The probe library: four translation units with a start-up object each,
// reporting every step to the journal of the process that loads it.

#include <string>

// Defined by the loading test program.
extern "C" void vexrt_journal(const char* line);

namespace vexrt_probe {

// Reports the framework's state when made and when destroyed.
class step {
 public:
  explicit step(const char* name);
  ~step();

 private:
  void report(const char* when) const;
  std::string m_name;
};

}  // namespace vexrt_probe
