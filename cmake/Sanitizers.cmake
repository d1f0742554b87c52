# LUMERO_SANITIZE: empty, "address,undefined" or "thread".
set(LUMERO_SANITIZE "" CACHE STRING "Sanitizers to build with")

if(LUMERO_SANITIZE)
  # These builds exist to run the tests: -O1 and line tables keep reports exact
  # and cost far less to compile than the release flags.
  add_compile_options(-O1 -g1 -fsanitize=${LUMERO_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${LUMERO_SANITIZE})
  if(LUMERO_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

if(LUMERO_SANITIZE STREQUAL "thread")
  set(LUMERO_TSAN ON)
else()
  set(LUMERO_TSAN OFF)
endif()
