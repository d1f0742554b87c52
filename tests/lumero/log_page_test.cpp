// The Log page's box: lines laid out only where they can be seen, in order,
// the newest kept.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "forms/log_page.h"

namespace lumero {
namespace {

// Fixture that puts a QPlainTextEdit in an unshown window and gives it to a LogPage bounded to
// three lines. It also counts the document's content changes, so a test can tell one batched edit
// from one edit per line.
class LogPageTest : public ::testing::Test {
 protected:
  LogPageTest() {
    auto* layout = new QVBoxLayout(&window_);
    edit_ = new QPlainTextEdit(&window_);
    layout->addWidget(edit_);
    // The 3 is the number of lines the page keeps: adding "a" to "e" leaves "c", "d" and "e".
    page_ = new LogPage(*edit_, 3);
    // Each contentsChange emission counts as one edit.
    QObject::connect(edit_->document(), &QTextDocument::contentsChange, [this] { ++edits_; });
  }
  // Delivers only queued calls (MetaCall events), so a test decides when the page's deferred work
  // runs; other posted events stay queued.
  void Turn() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }
  void Add(std::initializer_list<const char*> lines) {
    for (const char* line : lines) page_->Add(QString::fromUtf8(line));
  }

  QWidget window_;
  QPlainTextEdit* edit_ = nullptr;
  LogPage* page_ = nullptr;
  int edits_ = 0;
};

// Showing the window lays the waiting lines out at once, with no Turn, and in a single edit.
TEST_F(LogPageTest, LinesWaitWhileTheBoxIsHiddenAndGoInWhenItShows) {
  Add({"a", "b", "c", "d", "e"});
  Turn();
  EXPECT_EQ(edits_, 0) << "nothing is laid out while hidden";
  EXPECT_TRUE(edit_->toPlainText().isEmpty());
  window_.show();
  EXPECT_EQ(edit_->toPlainText(), QStringLiteral("c\nd\ne")) << "the newest, in order, once it shows";
  EXPECT_EQ(edits_, 1);
}

TEST_F(LogPageTest, AShownBoxTakesTheLinesOfOneTurnInOneEdit) {
  window_.show();
  Add({"a"});
  Turn();
  ASSERT_EQ(edit_->toPlainText(), QStringLiteral("a"));
  edits_ = 0;
  Add({"b", "c", "d"});
  EXPECT_EQ(edit_->toPlainText(), QStringLiteral("a")) << "the lines wait for the turn";
  Turn();
  EXPECT_EQ(edit_->toPlainText(), QStringLiteral("b\nc\nd")) << "the oldest line went";
  EXPECT_EQ(edit_->blockCount(), 3);
  // One edit, and the removal of what is over the bound.
  EXPECT_LE(edits_, 2);
}

// Text() gives every line in the order added, including the one added after hiding with no Turn
// run; the box then holds three blocks.
TEST_F(LogPageTest, OrderHoldsAcrossHidingAndShowing) {
  Add({"a"});
  window_.show();
  Add({"b"});
  window_.hide();
  Add({"c"});
  EXPECT_EQ(page_->Text(), QStringLiteral("a\nb\nc"));
  EXPECT_EQ(edit_->blockCount(), 3);
}

TEST_F(LogPageTest, ClearDropsTheWaitingLinesToo) {
  window_.show();
  Add({"a"});
  Turn();
  window_.hide();
  Add({"b"});
  page_->Clear();
  window_.show();
  Turn();
  EXPECT_TRUE(edit_->toPlainText().isEmpty());
  EXPECT_TRUE(page_->Text().isEmpty());
}

// A line break inside one text becomes a space, so the box gains one block, not two.
TEST_F(LogPageTest, EachTextIsOneLine) {
  Add({"two\nlines"});
  EXPECT_EQ(page_->Text(), QStringLiteral("two lines"));
  EXPECT_EQ(edit_->blockCount(), 1);
}

}  // namespace
}  // namespace lumero
