// The splash: a second copy refused, the start without an update library.
#include <gtest/gtest.h>

#include <QApplication>
#include <stdexcept>

#include "forms/guarded_application.h"
#include "forms/small_forms.h"
#include "forms/startup_form.h"
#include "main_window_fakes.h"
#include "test_seams.h"

namespace lumero {
namespace {

TEST(StartUp, AnotherCopyIsRefusedWithTheWarningAndNothingGoesOn) {
  test::FakeProcesses processes;
  processes.processes = {{1, "/opt/app/lumero"}, {2, "/home/u/Old-Lumero"}};
  test::FakeLoader loader;
  test::RecordingPrompt prompt;
  TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes, loader, prompt);
  EXPECT_EQ(splash.exec(), QDialog::Rejected);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, QStringLiteral("Another copy of the application has been found."));
  EXPECT_EQ(prompt.shown[0].title, QStringLiteral("Warning"));
  EXPECT_TRUE(loader.loads.empty()) << "no update step after a refusal";
}

TEST(StartUp, WithoutAnUpdateLibraryTheStartGoesOnToTheMainWindow) {
  test::FakeProcesses processes;
  processes.processes = {{1, "/opt/app/lumero"}, {3, "/usr/bin/bash"}};
  test::FakeLoader loader;
  test::RecordingPrompt prompt;
  TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes, loader, prompt);
  EXPECT_EQ(splash.ui.lblStatus->text(), QStringLiteral("Loading Libraries..."));
  EXPECT_EQ(splash.ui.lblVersion->text(), FileVersion());
  EXPECT_FALSE(FileVersion().isEmpty());
  std::vector<QString> statuses;
  QObject::connect(&splash.timerUpdate, &QTimer::timeout, [&] { statuses.push_back(splash.ui.lblStatus->text()); });
  EXPECT_EQ(splash.exec(), QDialog::Accepted);
  statuses.push_back(splash.ui.lblStatus->text());
  EXPECT_EQ(statuses, (std::vector<QString>{QStringLiteral("Loading update module..."),
                                            QStringLiteral("Starting Application...")}));
  EXPECT_EQ(loader.loads, (std::vector<std::string>{kUpdateLibrary}));
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(splash.size(), QSize(420, 230));
  EXPECT_TRUE(splash.grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/splash.png")));
}

TEST(GuardedApplication, AnEscapingExceptionIsShownAndTheProgramGoesOn) {
  test::RecordingPrompt prompt;
  EXPECT_TRUE(DeliverGuarded([] { return true; }, prompt));
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_FALSE(DeliverGuarded([]() -> bool { throw std::runtime_error("disk full"); }, prompt));
  EXPECT_FALSE(DeliverGuarded([]() -> bool { throw 42; }, prompt));
  ASSERT_EQ(prompt.shown.size(), 2u);
  EXPECT_EQ(prompt.shown[0].text, QStringLiteral("An exception has been occured in main VCL thread.\ndisk full"));
  EXPECT_EQ(prompt.shown[1].text, QStringLiteral("An exception has been occured in main VCL thread.\n"));
}

}  // namespace
}  // namespace lumero
