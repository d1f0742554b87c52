/*
 * Prints a failed consistency check on standard error: expression, optional message, function and
 * source position.
 */
#include "check.h"

#include <cstdio>

namespace orvane::detail {

void ReportCheckFailure(const char* expression, const char* message, const char* function, const char* file, int line) {
  // An empty message drops the colon separator.
  std::fprintf(stderr, "ASSERTION FAILED: %s%s%s in %s (%s:%d)\n", expression, *message ? ": " : "", message, function,
               file, line);
}

}  // namespace orvane::detail
