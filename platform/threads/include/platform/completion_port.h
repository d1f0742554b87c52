#pragma once
// Completion ports: a queue of completion packets {bytes, key, overlapped}
// that worker threads take one at a time, first posted first taken. Handles
// associated with a port deliver their completions under their key; here
// completions come only from post_completion.

#include <cstdint>

namespace lumero::platform {

struct completion_port;
using port_handle = completion_port*;
struct overlapped;

// Null (last error set) when the port cannot be made.
port_handle create_completion_port(unsigned concurrency) noexcept;
// Ties a handle to the port under key; false for a null handle.
bool associate_with_port(port_handle port, void* handle, std::uintptr_t key) noexcept;
bool post_completion(port_handle port, unsigned bytes, std::uintptr_t key, overlapped* record) noexcept;
// Takes the oldest packet, waiting up to timeout_ms (INFINITE: no limit); false on timeout or a closed port.
bool get_completion(port_handle port, unsigned timeout_ms, unsigned* bytes, std::uintptr_t* key,
                    overlapped** record) noexcept;
// Frees the port; no thread may wait on it any more.
bool close_completion_port(port_handle port) noexcept;

}  // namespace lumero::platform
