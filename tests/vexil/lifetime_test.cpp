/*
 * Tests object lifetime helpers: intrusive reference counting through intrusive_ptr and
 * ref_counter, scoped_ptr ownership, shared delegate targets, and a range and an intrusive singly
 * linked list that report misuse through checks. Each counted test object bumps the caller's int
 * in its destructor, so a test can tell exactly when and how often an object is deleted. Misuse
 * tests install a scoped_presenter and compare the reports shown against check_reports.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "vexil/containers/range.h"
#include "vexil/containers/slist.h"
#include "vexil/lazy/delegate.h"
#include "vexil/memory/smart.h"

namespace {

using namespace vexil_test;

// deaths points at a counter owned by the test, which must outlive this object.
struct counted_thing : vexil::internals::counted {
  explicit counted_thing(int& deaths) : deaths(&deaths) {}
  ~counted_thing() { ++*deaths; }
  int* deaths;
};

struct virtual_base : vexil::ref_counter {};
struct virtual_thing : virtual_base {
  explicit virtual_thing(int& deaths) : deaths(&deaths) {}
  ~virtual_thing() override { ++*deaths; }
  int* deaths;
};

TEST(IntrusivePtr, CountsAndDeletesOnce) {
  int deaths = 0;
  {
    vexil::intrusive_ptr<counted_thing> first(new counted_thing(deaths));
    // A new pointer that takes a fresh object starts the count at 1.
    EXPECT_EQ(get_impl(first)->count(), 1);
    {
      vexil::intrusive_ptr<counted_thing> second(first);
      EXPECT_EQ(second->count(), 2);
      // Self-assignment must leave the count at 2; dropping it would let the object be deleted
      // while still held.
      second = second;  // self-assignment
      EXPECT_EQ(second->count(), 2);
    }
    EXPECT_EQ(first->count(), 1);
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(IntrusivePtr, AddRefKeepsTheFirstOwnersCount) {
  int deaths = 0;
  auto* owned = new counted_thing(deaths);
  {
    // The true argument adds a reference for this pointer, so the count is 2 and dropping the
    // pointer returns it to 1 without deleting; the test then releases the last reference and
    // deletes the object itself.
    vexil::intrusive_ptr<counted_thing> shared(owned, true);
    EXPECT_EQ(owned->count(), 2);
  }
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(owned->decrement(), 0);
  delete owned;
}

TEST(IntrusivePtr, ResetAndBooleanTests) {
  int deaths = 0;
  // Held through the base type, so reset must run virtual_thing's destructor.
  vexil::intrusive_ptr<virtual_base> pointer(new virtual_thing(deaths));
  EXPECT_TRUE(static_cast<bool>(pointer));
  pointer.reset();
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(static_cast<bool>(pointer));
  EXPECT_TRUE(!pointer);
}

TEST(RefCounter, ReleaseRunsTheDerivedDestructorAtZero) {
  int deaths = 0;
  virtual_base* thing = new virtual_thing(deaths);
  // The count goes from 1 to 2; each release returns the count left, and the second release
  // reaches 0 and deletes through the virtual destructor.
  thing->add_ref();
  EXPECT_EQ(thing->release(), 1);
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(thing->release(), 0);
  EXPECT_EQ(deaths, 1);
}

TEST(SmartPointers, DereferencingAnEmptyPointerIsReported) {
  scoped_presenter sink;
  vexil::intrusive_ptr<counted_thing> empty;
  (void)empty.operator->();
  vexil::scoped_ptr<int> none;
  (void)none.operator->();
  // Each empty pointer raises one report, giving twice check_reports in total.
  ASSERT_EQ(sink.presenter.shown().size(), 2 * check_reports);
  if (check_reports) {
    EXPECT_NE(sink.presenter.shown()[0].find(L"Expression: object\r\n"), std::wstring::npos);
    EXPECT_NE(sink.presenter.shown()[0].find(L"Invalid parameter(s)."), std::wstring::npos);
  }
}

TEST(ScopedPtr, DeletesItsPointeeOnResetAndDestruction) {
  int deaths = 0;
  {
    vexil::scoped_ptr<virtual_base> owner(new virtual_thing(deaths));
    // reset deletes the old pointee at once; the new one lives until the owner is destroyed.
    owner.reset(new virtual_thing(deaths));
    EXPECT_EQ(deaths, 1);
  }
  EXPECT_EQ(deaths, 2);
}

// Delegates

struct target {
  std::vector<std::wstring> seen;
  int calls = 0;
  void call() { ++calls; }
  void take(vexil::wstring_ref text) { seen.push_back(text.str()); }
};

void bump(int& value) { ++value; }

// All copies share one shared_ptr, so only the destructor of the last surviving copy counts a
// death; this shows when the delegate finally drops its target.
struct tracked_binder {
  explicit tracked_binder(int& deaths) : deaths(std::make_shared<int*>(&deaths)) {}
  tracked_binder(const tracked_binder&) = default;
  ~tracked_binder() {
    if (deaths.use_count() == 1) ++**deaths;
  }
  void operator()() const {}
  std::shared_ptr<int*> deaths;
};

TEST(Delegate, CopiesShareOneTargetThatDiesWithTheLast) {
  int deaths = 0;
  vexil::lazy::delegate_t<void> copy;
  EXPECT_FALSE(static_cast<bool>(copy));
  {
    vexil::lazy::delegate_t<void> source{tracked_binder(deaths)};
    // A copied delegate shares the target, and the two copies compare equal.
    copy = source;
    EXPECT_TRUE(copy == source);
  }
  EXPECT_TRUE(static_cast<bool>(copy));
  copy();
  EXPECT_EQ(deaths, 0);
  // Assigning an empty delegate drops the last reference, so the binder, which outlived source,
  // dies now.
  copy = vexil::lazy::delegate_t<void>();
  EXPECT_EQ(deaths, 1);
  EXPECT_TRUE(!copy);
}

TEST(Delegate, BindsMemberAndPlainFunctions) {
  target object;
  vexil::lazy::delegate_t<void> member(vexil::bind(&target::call, &object));
  member();
  member();
  EXPECT_EQ(object.calls, 2);

  int value = 0;
  // The reference wrapper makes bump increment value itself rather than a copy.
  vexil::lazy::delegate_t<void> plain(
      vexil::binder<void (*)(int&), vexil::metatype<vexil::reference<int>>>(&bump, vexil::reference<int>(value)));
  plain();
  EXPECT_EQ(value, 1);

  using wide_delegate = vexil::lazy::delegate_t<void, vexil::metatype<const vexil::wstring_ref>>;
  wide_delegate walk(vexil::bind(&target::take, &object));
  // A default wstring_ref arrives as empty text.
  walk(vexil::wstring_ref());
  walk(vexil::wstring_ref(L"a.txt"));
  EXPECT_EQ(object.seen, (std::vector<std::wstring>{L"", L"a.txt"}));

  wide_delegate other(vexil::bind(&target::take, &object));
  // Binding the same member twice gives separate targets, which compare unequal.
  EXPECT_FALSE(other == walk);  // bound separately
}

// Ranges and lists

TEST(Range, WalksInOrderAndReportsReadingPastTheEnd) {
  std::vector<int> three = {1, 2, 3};
  std::vector<int> seen;
  // pop_front advances the front, and the loop ends once the range is empty.
  for (auto range = vexil::internals::make_range(three); !range.empty(); range.pop_front())
    seen.push_back(range.front());
  EXPECT_EQ(seen, three);

  const std::vector<int> none;
  scoped_presenter sink;
  auto empty = vexil::internals::make_range(none);
  EXPECT_TRUE(empty.empty());
  // Popping an empty range raises one check naming !empty() and leaves the range empty.
  empty.pop_front();
  EXPECT_TRUE(empty.empty());
  ASSERT_EQ(sink.presenter.shown().size(), check_reports);
  if (check_reports) {
    EXPECT_NE(sink.presenter.shown()[0].find(L"!empty()"), std::wstring::npos);
    EXPECT_NE(sink.presenter.shown()[0].find(L"The range is invalid."), std::wstring::npos);
  }
}

// The base hook supplies the next link the list threads through each item; the items belong to the
// test, not the list.
struct item : vexil::slist_base_hook<item> {
  explicit item(char n) : name(n) {}
  char name;
};

TEST(Slist, IsALastInFirstOutStack) {
  vexil::slist<item> list;
  // Popping an empty list returns null.
  EXPECT_EQ(list.pop_front(), nullptr);
  item a('a'), b('b'), c('c');
  list.push_front(a);
  list.push_front(b);
  list.push_front(c);
  std::string order;
  while (item* popped = list.pop_front()) {
    // A popped item has its link cleared.
    EXPECT_EQ(popped->next, nullptr);
    order += popped->name;
  }
  EXPECT_EQ(order, "cba");
  EXPECT_TRUE(list.empty());
}

// The list's destructor reports once while items are still linked, even though two are.
TEST(Slist, DestroyingANonEmptyListIsReportedOnce) {
  scoped_presenter sink;
  item a('a'), b('b');
  {
    vexil::slist<item> list;
    list.push_front(a);
    list.push_front(b);
  }
  ASSERT_EQ(sink.presenter.shown().size(), check_reports);
  if (check_reports) {
    EXPECT_NE(sink.presenter.shown()[0].find(L"Node is linked on destructor"), std::wstring::npos);
  }
  b.next = nullptr;  // unlink by hand so the items die quietly
}

}  // namespace
