#pragma once
// A self-signed certificate for 127.0.0.1, made for one test run with the
// openssl command line tool.

#include <string>

namespace fakes {

struct test_certificate {
  std::string directory;    // removed by the destructor
  std::string certificate;  // PEM; also the CA file that trusts it
  std::string key;          // PEM

  // Throws std::runtime_error when openssl fails.
  test_certificate();
  ~test_certificate();
  test_certificate(const test_certificate&) = delete;
  test_certificate& operator=(const test_certificate&) = delete;
};

}  // namespace fakes
