// The test program's QApplication: forms on Qt's offscreen or X platform.
#include <QApplication>

#include "application_environment.h"

namespace {
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment<QApplication>);
}  // namespace
