/*
 * Reports a wrong access to a Result on stderr and then aborts, so control never returns to the
 * caller.
 */
#include <kq_core/result.h>

#include <cstdio>
#include <cstdlib>

namespace kq_core::detail {

void bad_result_access(const char* accessor, bool holds_value) noexcept {
  std::fprintf(stderr, "programming error: %s of a Result that holds %s\n", accessor,
               holds_value ? "a value" : "an error");
  std::fflush(stderr);
  std::abort();
}

}  // namespace kq_core::detail
