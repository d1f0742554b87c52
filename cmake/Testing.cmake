include(CTest)
find_package(GTest REQUIRED)

# Test code builds for a quick compile (most of a test's build time went into
# optimising it and its debug information); the code under test keeps the
# build's own flags, and a test source may ask for more (-g) itself.
set(LUMERO_TEST_COMPILE_OPTIONS -O1 -g1)

# Every test program reuses a precompiled header of GoogleTest and the common
# standard headers, which dominated the parsing of the tests. A header is only
# used with the code model it was made with: the hosts are executables (-fPIE),
# one of them linking Qt, which builds its users with -fPIC.
function(lumero_test_pch_host name)
  add_executable(${name} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/test_pch_host.cpp)
  target_link_libraries(${name} PRIVATE GTest::gtest ${ARGN})
  target_compile_options(${name} PRIVATE ${LUMERO_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/test_pch.h)
endfunction()
lumero_test_pch_host(lumero_test_pch_host)

# lumero_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...] [THREADED] [TIMEOUT s])
#
# One GoogleTest executable is one ctest test. THREADED marks tests that must
# also pass under ThreadSanitizer; the ThreadSanitizer build builds only those.
function(lumero_add_test name)
  cmake_parse_arguments(T "THREADED" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(LUMERO_TSAN AND NOT T_THREADED)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${LUMERO_TEST_COMPILE_OPTIONS})
  if(T_LIBS MATCHES "lumero_logic|lumero_forms|Qt6::")
    if(NOT TARGET lumero_qt_test_pch_host)
      lumero_test_pch_host(lumero_qt_test_pch_host Qt6::Core)
    endif()
    target_precompile_headers(${name} REUSE_FROM lumero_qt_test_pch_host)
  else()
    target_precompile_headers(${name} REUSE_FROM lumero_test_pch_host)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set(labels ${T_LABELS})
  if(T_THREADED)
    list(APPEND labels threaded)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}")
endfunction()
