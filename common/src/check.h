#pragma once

// Internal consistency checks of the codecs. A failed check is reported on
// standard error and the caller goes on with a defined result.
namespace orvane::detail {

void ReportCheckFailure(const char* expression, const char* message, const char* function, const char* file, int line);

}  // namespace orvane::detail

#define ORVANE_CHECK_MSG(expr, message) \
  ((expr) ? true : (::orvane::detail::ReportCheckFailure(#expr, message, __func__, __FILE__, __LINE__), false))

#define ORVANE_CHECK(expr) ORVANE_CHECK_MSG(expr, "")
