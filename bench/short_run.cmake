# One benchmark's short run, as ctest runs it (cmake -P of a script that sets
# program, arguments and figures, then includes this one): the program with
# --short must end well, report no error (Google Benchmark's "ERROR OCCURRED",
# a figure "not measured") and print a line for each regex of figures; no
# figure may read as NaN or infinity. Aims are not judged here. Its output is
# printed only when it fails.
execute_process(COMMAND "${program}" --short ${arguments}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(problems "")
if(NOT status STREQUAL "0")
  list(APPEND problems "it ended with ${status}")
endif()
foreach(error "ERROR OCCURRED" "not measured" "nothing measured")
  string(FIND "${output}" "${error}" at)
  if(NOT at EQUAL -1)
    list(APPEND problems "it reported an error ('${error}')")
  endif()
endforeach()
# printf's words for a figure that is no number.
if(output MATCHES "(^|[^A-Za-z])-?([Nn][Aa][Nn]|[Ii][Nn][Ff]([Ii][Nn][Ii][Tt][Yy])?)([^A-Za-z]|$)")
  list(APPEND problems "a figure is not a number ('${CMAKE_MATCH_0}')")
endif()
foreach(figure IN LISTS figures)
  if(NOT output MATCHES "${figure}")
    list(APPEND problems "no figure matches '${figure}'")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " problems)
  message("${output}")
  message(FATAL_ERROR "The short run of ${program} measured nothing:\n  ${problems}")
endif()
