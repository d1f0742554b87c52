// The test program's QCoreApplication: logic that needs an event loop but no screen.
#include <QCoreApplication>

#include "application_environment.h"

namespace {
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment<QCoreApplication>);
}  // namespace
