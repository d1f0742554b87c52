#pragma once
// The news page's digest store in memory: what is kept, how often it was written,
// and a switch that makes every use fail as a broken settings store would.

#include <stdexcept>
#include <string>

#include "logic/news/news_page.h"

namespace lumero::test {

class MemoryDigestStore final : public INewsDigestStore {
 public:
  std::string Read() override {
    if (broken) throw std::runtime_error("store");
    return digest;
  }
  void Write(const std::string& value) override {
    if (broken) throw std::runtime_error("store");
    digest = value;
    ++writes;
  }
  std::string digest;
  int writes = 0;
  bool broken = false;
};

}  // namespace lumero::test
