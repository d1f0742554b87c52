/*
 * Implements WindowPing over one xcb connection. The constructor connects, subscribes to the root
 * window's structure events and interns the WM_PROTOCOLS and _NET_WM_PING atoms that PingUntil
 * uses both to build asks and to recognise answers. PingUntil appends one Ask to asks_ per ping
 * and fills in its wait when the answer with the same serial arrives. LongestWait and QuickFor
 * only read asks_. On a failed connect connection_ stays null, and the other methods use it
 * unchecked, so callers must test Connected() first.
 */
#include "window_ping.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lumero::bench {

namespace {

// Replies of xcb are malloc'd.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
// Wraps a reply so free runs on every return path; a null reply, as on a request error, gives an
// empty pointer that tests false.
template <typename T>
Reply<T> Take(T* reply) {
  return Reply<T>(reply, &std::free);
}

// The pause between an answer and the next ask, so that the asking loads the
// window's thread no more than a moment's mouse movement does.
constexpr auto kPause = std::chrono::milliseconds(5);

}  // namespace

WindowPing::WindowPing(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  // xcb_connect returns an object even when it fails, and that object must still be disconnected;
  // connection_ stays null, so Connected() is false.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return;
  }
  connection_ = connection;
  // Uses the first screen's root whatever screen the display string names.
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  // Qt sends its answers to the root window for those who watch its structure.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  protocols_ = Atom("WM_PROTOCOLS");
  ping_ = Atom("_NET_WM_PING");
  xcb_flush(connection_);
}

WindowPing::~WindowPing() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

// Blocks for one round trip; with only_if_exists 0 the server creates the atom if needed, and a
// failed reply yields XCB_ATOM_NONE.
unsigned WindowPing::Atom(const char* name) const {
  auto reply = Take(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : unsigned{XCB_ATOM_NONE};
}

std::optional<std::string> WindowPing::Text(unsigned window, unsigned property) const {
  auto reply = Take(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
  // Only 8-bit properties are read as text; at most 1024 32-bit units (4096 bytes) are asked for,
  // so a longer title is cut.
  if (!reply || reply->format != 8) return std::nullopt;
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

unsigned WindowPing::FindWindow(pid_t pid, const std::string& title) const {
  const unsigned pidAtom = Atom("_NET_WM_PID"), nameAtom = Atom("_NET_WM_NAME");
  // A window manager puts the program's windows in frames of its own: two levels down at most.
  std::vector<std::pair<unsigned, int>> windows = {{root_, 0}};
  // Depth-first over a stack: root at depth 0, a frame at 1, the program's window at 2; windows at
  // depth 2 are tested but their children are not queried.
  while (!windows.empty()) {
    const auto [window, depth] = windows.back();
    windows.pop_back();
    if (window != root_) {
      auto owner = Take(xcb_get_property_reply(
          connection_, xcb_get_property(connection_, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
      auto attributes =
          Take(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
      // The pid must be exactly one 4-byte CARDINAL and the window must be mapped and viewable;
      // unmapped tray windows never match.
      if (owner && xcb_get_property_value_length(owner.get()) == 4 && attributes &&
          attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
          *static_cast<const std::uint32_t*>(xcb_get_property_value(owner.get())) == static_cast<std::uint32_t>(pid)) {
        std::optional<std::string> name = Text(window, nameAtom);
        // Falls back to WM_NAME when _NET_WM_NAME is absent or not 8-bit.
        if (!name) name = Text(window, XCB_ATOM_WM_NAME);
        if (name && name->find(title) != std::string::npos) return window;
      }
    }
    if (depth >= 2) continue;
    auto tree = Take(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) windows.emplace_back(children[i], depth + 1);
  }
  return 0;
}

void WindowPing::PressReturn(unsigned window) const {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  // For example, keycodes 8 to 255 give count 248.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto mapping = Take(xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)),
      nullptr));
  if (!mapping) return;
  const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
  xcb_keycode_t key = 0;
  // Checks only the first keysym column of each keycode; the lowest keycode bound to Return wins.
  for (int code = 0; code < count && key == 0; ++code)
    if (symbols[code * mapping->keysyms_per_keycode] == 0xff0d) key = static_cast<xcb_keycode_t>(setup->min_keycode + code);
  if (key == 0) return;
  // Focus moves first so the sent key events reach the window as typed input.
  xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
    xcb_key_press_event_t event{};
    event.response_type = type;
    event.detail = key;
    event.time = XCB_CURRENT_TIME;
    event.root = root_;
    event.event = window;
    event.same_screen = 1;
    xcb_send_event(connection_, 0, window,
                   type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                   reinterpret_cast<const char*>(&event));
  }
  xcb_flush(connection_);
}

void WindowPing::PingUntil(unsigned window, Clock::time_point until) {
  const int fd = xcb_get_file_descriptor(connection_);
  Clock::time_point nextAsk = Clock::now();
  // Takes the events that came: those xcb has read already (its own calls read
  // ahead, an answer among them) and those on the socket.
  const auto take = [&] {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      // Matching serial_ means a late answer to an earlier ask cannot close the current one.
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == protocols_ &&
          message->data.data32[0] == ping_ && message->data.data32[1] == serial_ && !asks_.empty() &&
          !asks_.back().wait) {
        asks_.back().wait = Clock::now() - asks_.back().sent;
        // The next ask waits kPause after an answer, not after the ask was sent.
        nextAsk = Clock::now() + kPause;
      }
      std::free(event);
    }
  };
  while (Clock::now() < until && xcb_connection_has_error(connection_) == 0) {
    take();
    // At most one ask is outstanding at a time.
    const bool waiting = !asks_.empty() && !asks_.back().wait;
    if (!waiting && Clock::now() >= nextAsk) {
      xcb_client_message_event_t ask{};
      ask.response_type = XCB_CLIENT_MESSAGE;
      ask.format = 32;
      ask.window = window;
      ask.type = protocols_;
      ask.data.data32[0] = ping_;
      ask.data.data32[1] = ++serial_;
      ask.data.data32[2] = window;
      xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ask));
      asks_.push_back({Clock::now(), std::nullopt});
      xcb_flush(connection_);
      take();
    }
    // Only what xcb has not read yet wakes the poll: an answer it read
    // already would otherwise wait out the poll and count as the window's.
    const Clock::time_point wake = !asks_.empty() && asks_.back().wait ? std::min(nextAsk, until) : until;
    // A wake time already past clamps to 0, and the 50 ms cap means until is rechecked at least
    // that often.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
    pollfd readable{fd, POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(std::clamp<long long>(left, 0, 50)));
  }
  // Records an answer that arrived during the last poll.
  take();
}

Clock::duration WindowPing::LongestWait(Clock::time_point from, Clock::time_point to) const {
  const Clock::time_point now = Clock::now();
  Clock::duration longest{};
  for (const Ask& ask : asks_) {
    // An unanswered ask counts its time so far, so a window that is still hung shows up.
    const Clock::duration wait = ask.wait ? *ask.wait : now - ask.sent;
    // A wait that began before from and lasted into it counts too.
    if (ask.sent < to && ask.sent + wait >= from) longest = std::max(longest, wait);
  }
  return longest;
}

bool WindowPing::QuickFor(Clock::duration span, Clock::duration quick) const {
  const Clock::time_point now = Clock::now();
  bool any = false;
  // Walks from the newest ask back: any slow ask, including a pending one, returns false. The
  // first ask older than the span is still held to quick before the walk stops there. The result
  // is true only if at least one ask fell inside the span, and false when asks_ is empty.
  for (auto ask = asks_.rbegin(); ask != asks_.rend(); ++ask) {
    const Clock::duration wait = ask->wait ? *ask->wait : now - ask->sent;
    if (wait > quick) return false;
    if (ask->sent < now - span) return any;
    any = true;
  }
  return false;
}

}  // namespace lumero::bench
