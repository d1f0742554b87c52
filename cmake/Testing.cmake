include(CTest)
find_package(GTest REQUIRED)

# Every test program reuses one precompiled header (GoogleTest and the common
# standard headers): parsing them dominated the build of the tests. The host is
# an executable so that its code model (-fPIE) matches the test programs'.
add_executable(lumero_test_pch_host EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch_host.cpp)
target_link_libraries(lumero_test_pch_host PRIVATE GTest::gtest)
target_precompile_headers(lumero_test_pch_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test_pch.h)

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
  target_precompile_headers(${name} REUSE_FROM lumero_test_pch_host)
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
