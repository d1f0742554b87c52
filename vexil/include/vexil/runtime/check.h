#pragma once
// Framework checks. A failed check hands its condition's source text, the
// fixed message of its kind and its place to vexil::runtime::warn_failure,
// breaks into the debugger when the sink asks for it, and then goes on: a
// check never throws and never returns early by itself.
//
// Checks exist only in the configuration built with VEXIL_CHECKS=1; without
// it they compile to nothing and their texts are not in the binary.

#include "vexil/runtime/assert.h"

#define VEXIL_MESSAGE_INVALID_PARAMETER L"Invalid parameter(s). One or more parameters is not valid."
#define VEXIL_MESSAGE_INVALID_CALL L"Invalid call. Calling context or internal object's state is invalid."
#define VEXIL_MESSAGE_LOGIC_ERROR L"A logical error detected."
#define VEXIL_MESSAGE_INVALID_RANGE L"The range is invalid."
#define VEXIL_MESSAGE_OUT_OF_BOUNDS L"Value is out of bounds."
#define VEXIL_MESSAGE_DESTROYED_OBJECT L"destroyed object."
#define VEXIL_MESSAGE_NODE_LINKED L"Node is linked on destructor"

#if VEXIL_CHECKS
// Reports a failed condition whose source text is given explicitly.
#define VEXIL_CHECK_TEXT(condition, text, message)                                                         \
  do {                                                                                                     \
    if (!(condition) &&                                                                                    \
        ::vexil::runtime::internals::check_failed(text, message, __PRETTY_FUNCTION__, __FILE__, __LINE__)) \
      ::vexil::runtime::debug_break();                                                                     \
  } while (false)
#else
#define VEXIL_CHECK_TEXT(condition, text, message) \
  do {                                             \
  } while (false)
#endif

#define VEXIL_CHECK(condition, message) VEXIL_CHECK_TEXT(condition, L"" #condition, message)
