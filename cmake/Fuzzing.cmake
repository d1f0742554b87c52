# LUMERO_FUZZ: the clang build of the fuzz targets (scripts/build fuzz). Every
# object carries the fuzzer's coverage instrumentation; only the targets link
# libFuzzer's driver.
option(LUMERO_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(LUMERO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMERO_FUZZ needs clang")
  endif()
  # g++ has sized deallocation on by default in C++14 and later; clang 14 does not.
  add_compile_options(-fsanitize=fuzzer-no-link -fsized-deallocation)
endif()
