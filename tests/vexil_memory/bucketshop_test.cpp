/*
 * Checks that a bucket shop starts with nothing taken and every entry empty, and that destroying
 * it then shows no assertion report. Without pooled memory, it also checks that a shop whose
 * screamer count stays raised reports exactly once when destroyed.
 */
#include "vexil/memory/bucketshop.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/assertion_presenter.h"

namespace {

using vexil::memory::internals::bucketshop;

TEST(BucketShop, StartsEmptyAndIsDestroyedQuietly) {
  lumero::platform::recording_presenter presenter;
  auto* previous = lumero::platform::install_assertion_presenter(&presenter);
  {
    auto shop = std::make_unique<bucketshop>();
    EXPECT_EQ(shop->taken(), 0u);
    for (std::size_t i = 0; i < bucketshop::capacity; ++i) ASSERT_EQ(shop->entry(i), nullptr) << i;
  }
  EXPECT_TRUE(bucketshop::instance().taken() == 0);
  lumero::platform::install_assertion_presenter(previous);
  EXPECT_TRUE(presenter.shown().empty());
}

#if !VEXIL_MEMORY_POOLED

// A shop whose count was left raised.
class unbalanced_shop : public bucketshop {
 public:
  // Raises the count with no matching decrement, so the destructor finds it unbalanced.
  unbalanced_shop() { screamer().increment(); }
};

TEST(BucketShop, ReportsAnUnbalancedCountOnce) {
  lumero::platform::recording_presenter presenter;
  auto* previous = lumero::platform::install_assertion_presenter(&presenter);
  { unbalanced_shop shop; }
  lumero::platform::install_assertion_presenter(previous);
  // Exactly one report, naming the !m_screamer expression and the logical error.
  ASSERT_EQ(presenter.shown().size(), 1u);
  EXPECT_NE(presenter.shown()[0].find(L"Expression: !m_screamer"), std::wstring::npos);
  EXPECT_NE(presenter.shown()[0].find(L"A logical error detected."), std::wstring::npos);
}

#endif

}  // namespace
