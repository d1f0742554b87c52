// The test program's QApplication (forms on Qt's offscreen platform) and its
// private Secret Service, started before the first test: with an unlocked
// login keyring, or (LUMERO_TEST_NO_KEYRING) with none.
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>
#include <memory>
#include <string>

#include "application_environment.h"
#include "private_secret_service.h"

namespace lumero::test {

namespace {

PrivateSecretService* running = nullptr;

class SecretServiceEnvironment : public ApplicationEnvironment<QApplication> {
 public:
  void SetUp() override {
    ApplicationEnvironment::SetUp();
    service_ = std::make_unique<PrivateSecretService>();
    std::string error;
#ifdef LUMERO_TEST_NO_KEYRING
    const bool keyring = false;  // the first write asks the user to create one
#else
    const bool keyring = true;
#endif
    ASSERT_TRUE(service_->Start(&error, keyring)) << "no secret store for the test: " << error;
    running = service_.get();
  }
  void TearDown() override {
    // The store's thread keeps the library's connection to the bus, which
    // ends the process with SIGTERM when its bus goes away (GLib's
    // exit-on-close, as at the end of a desktop session); the tests are over.
    std::signal(SIGTERM, SIG_IGN);
    running = nullptr;
    service_.reset();
    ApplicationEnvironment::TearDown();
  }

 private:
  std::unique_ptr<PrivateSecretService> service_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new SecretServiceEnvironment);

}  // namespace

PrivateSecretService& RunningSecretService() { return *running; }

}  // namespace lumero::test
