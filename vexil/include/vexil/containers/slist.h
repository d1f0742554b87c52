#pragma once
// An intrusive singly linked list: the links live in the listed objects, so
// linking and unlinking allocate nothing. Used through push_front and
// pop_front it is a last-in, first-out stack. No count, no tail, no lock.

#include "vexil/memory/object.h"
#include "vexil/runtime/check.h"

namespace vexil {

class slist_node : public memory::object {
 public:
  slist_node() noexcept = default;
  slist_node(const slist_node&) = delete;
  slist_node& operator=(const slist_node&) = delete;
  // A node still linked (or a list head that is not empty) is reported.
  ~slist_node() { VEXIL_CHECK(!next, VEXIL_MESSAGE_NODE_LINKED); }

  slist_node* next = nullptr;
};

template <typename T>
class slist_base_hook : public slist_node {};

template <typename T, typename Hook = slist_base_hook<T>>
class slist : public slist_node {
 public:
  bool empty() const noexcept { return next == nullptr; }

  void push_front(T& element) noexcept {
    Hook& hook = element;
    hook.next = next;
    next = &hook;
  }

  // Null when the list is empty; the element returned is unlinked.
  T* pop_front() noexcept {
    if (!next) return nullptr;
    Hook* first = static_cast<Hook*>(next);
    next = first->next;
    first->next = nullptr;
    return static_cast<T*>(first);
  }
};

}  // namespace vexil
