#pragma once
// For fuzz targets that lay out text with Qt: Qt keeps the font patterns of
// the fallback fonts it looked up for unusual characters, and fontconfig's own
// cache of them outlives the application: not a leak of what the target tests.

// The sanitizer runtime looks its hooks up by name; under g++ it is a shared
// library, so they must be visible whatever the build's default visibility.
#define SANITIZER_HOOK extern "C" __attribute__((visibility("default"))) const char*

SANITIZER_HOOK __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
