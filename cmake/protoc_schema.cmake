# Runs protoc on one schema for proto/CMakeLists.txt. The schemas keep imports
# that none of their types use, because each file registers its imports before
# itself and the registration order is part of the schema set; protoc's
# "Import ... is unused" warning for them is expected and left out. Everything
# else protoc says is shown, and its failure fails the build.
#   cmake -DPROTOC=... -DOUT=... -DINCLUDE=... -DSCHEMA=... -P protoc_schema.cmake
execute_process(
  COMMAND "${PROTOC}" --cpp_out=${OUT} -I "${INCLUDE}" "${SCHEMA}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
string(REGEX REPLACE "[^\n]*: warning: Import [^\n]* is unused\\.\n?" "" err "${err}")
if(out)
  message("${out}")
endif()
if(err)
  message("${err}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "protoc failed on ${SCHEMA}")
endif()
