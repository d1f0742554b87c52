/*
 * Makes a private temporary folder with mkdtemp, has the openssl command line tool write a
 * self-signed key and certificate into it, and removes the folder on failure or in the destructor.
 */
#include "test_certificate.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fakes {

test_certificate::test_certificate() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fake-broker-tls-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  directory = pattern;
  certificate = directory + "/cert.pem";
  key = directory + "/key.pem";
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
      " -keyout '" + key + "' -out '" + certificate + "' >/dev/null 2>&1";
  // A nonzero exit status means no usable pair: the folder goes before the throw, because a
  // constructor that throws never runs its destructor.
  if (std::system(command.c_str()) != 0) {
    std::filesystem::remove_all(directory);
    throw std::runtime_error("openssl could not make a certificate");
  }
}

test_certificate::~test_certificate() {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

}  // namespace fakes
