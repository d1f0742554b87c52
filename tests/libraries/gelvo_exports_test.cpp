// libGelvo.so offers its hosts the framework's families and its own entry
// points, and nothing else: no copy of the standard library's templates and
// no protocol classes, which would bind to other libraries' copies.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dynamic_symbols.h"

namespace lumero::test {
namespace {

// Collects the demangled names of the symbols the library defines in its dynamic table. Undefined
// entries, which are what the library imports from other libraries, are skipped, so only what it
// offers is checked.
std::vector<std::string> exported_names() {
  std::vector<std::string> names;
  for (const dynamic_symbol& symbol : dynamic_symbols(GELVO_LIBRARY))
    if (symbol.defined) names.push_back(demangled(symbol.name));
  return names;
}

// rfind with a start position of 0 can only match at index 0, so this is a prefix test. An empty
// prefix matches any text.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(GelvoExports, EveryFrameworkFamilyIsOffered) {
  const std::vector<std::string> names = exported_names();
  // With no names, every prefix below would fail one by one; this stops at once and names the
  // cause.
  ASSERT_FALSE(names.empty()) << "no dynamic symbols in " << GELVO_LIBRARY;
  // Each entry is a prefix of a demangled name. Entries ending in "(" name one function, entries
  // ending in "::" accept any member of that scope, and the "vtable for" and "typeinfo for"
  // entries require class metadata to be exported too.
  const char* const wanted[] = {
      "vexil::runtime::warn_failure(",
      "vexil::debug::context::capture(",
      "vexil::debug::callstack::build(",
      "vexil::exceptions::manager::instance(",
      "vexil::abnormal::manager::instance(",
      "vexil::checksum::crc32(",
      "vexil::checksum::adler(",
      "vexil::sizeof_type(",
      "vexil::internals::thread_t::current(",
      "vexil::internals::thread_t::routine(",
      "vexil::system_traits::",
      "vexil::thread_affinity::",
      "vexil::internals::thread_pool::instance(",
      "vexil::supervisor::",
      "vexil::io_coroutine::",
      "vexil::string_t::string_t(",
      "vexil::memory::manager::",
      "vexil::memory::dumper::",
      "vexil::binary_reader::",
      "vexil::binary_writer::",
      "vexil::log::location::",
      "vexil::log::exception::exception(",
      "vexil::log::channel::",
      "vexil::log::crt_channel::",
      "vexil::log::platform_channel::",
      "vexil::log::text_layer::",
      "vexil::log::xml_layer::",
      "vexil::log::html_layer::",
      "vexil::log::transports::console::",
      "vexil::log::transports::file::",
      "vtable for vexil::log::transports::file",
      "typeinfo for vexil::log::transports::console",
      "vexil::io::path::",
      "vexil::io::file::",
      "vexil::io::directory::",
      "vexil::filesystem::register_path(",
      "vexil::filesystem::complete(",
      "NewIGelvo",
      "NewHTTPpbClient",
      "orvane::ThreadsMsg::RunMyThreadOrvane(",
  };
  // Each prefix is checked with its own EXPECT, so one run reports every missing family rather
  // than only the first.
  for (const std::string prefix : wanted) {
    bool found = false;
    for (const std::string& name : names) found = found || starts_with(name, prefix);
    EXPECT_TRUE(found) << "not exported: " << prefix;
  }
}

// This is the converse of the test above: any defined name that starts with none of these prefixes
// fails. That catches instances of standard templates and classes of other namespaces compiled
// into the library.
TEST(GelvoExports, NothingOutsideTheFamiliesLeaks) {
  // Thunks and type data of the framework's classes demangle under their own prefixes, so they are
  // listed beside "vexil::". The three names outside that namespace are the library's own entry
  // points.
  const std::string allowed[] = {
      "vexil::", "vtable for vexil::", "typeinfo for vexil::", "typeinfo name for vexil::",
      "non-virtual thunk to vexil::", "virtual thunk to vexil::", "NewIGelvo", "NewHTTPpbClient",
      "orvane::ThreadsMsg::RunMyThreadOrvane(",
  };
  for (const std::string& name : exported_names()) {
    bool ok = false;
    for (const std::string& prefix : allowed) ok = ok || starts_with(name, prefix);
    EXPECT_TRUE(ok) << "exported but not part of the library's face: " << name;
  }
}

TEST(GelvoExports, AHostCallsTheFrameworkThroughTheLibrary) {
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
  // first call. RTLD_LOCAL keeps the library's symbols out of the global scope for later loads.
  void* library = ::dlopen(GELVO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using checksum = std::uint32_t (*)(const unsigned char*, std::size_t);
  // dlsym takes mangled names, so the parameter types are part of the lookup. A changed signature
  // gives a different name, and the lookup returns null.
  const auto crc32 = reinterpret_cast<checksum>(::dlsym(library, "_ZN5vexil8checksum5crc32EPKhm"));
  const auto adler = reinterpret_cast<checksum>(::dlsym(library, "_ZN5vexil8checksum5adlerEPKhm"));
  const auto current = reinterpret_cast<void* (*)()>(::dlsym(library, "_ZN5vexil9internals8thread_t7currentEv"));
  // dlerror gives the text of the last failed dl call, which tells which lookup came back null.
  ASSERT_TRUE(crc32 && adler && current) << ::dlerror();
  const auto* check = reinterpret_cast<const unsigned char*>("123456789");
  // Nine bytes of each string are passed, without its terminating zero. The expected values are
  // fixed results of each checksum over exactly those bytes.
  EXPECT_EQ(crc32(check, 9), 0xCBF43926u);
  EXPECT_EQ(adler(reinterpret_cast<const unsigned char*>("Wikipedia"), 9), 0x11E60398u);
  // The gtest thread was not started by the framework, so current() has no framework thread to
  // report for it.
  EXPECT_EQ(current(), nullptr) << "the host's own thread is no framework thread";
  ::dlclose(library);
}

}  // namespace
}  // namespace lumero::test
