// Built as a release build would be: the accessors' checks must not depend on assert.
#undef NDEBUG
#define NDEBUG 1

#include <gtest/gtest.h>
#include <kq_core/result.h>

#include <string>
#include <utility>

namespace {

// Types of this file only, so the Result templates instantiated here under NDEBUG are not the
// ones other test files instantiate without it.
struct Probe {
  std::string text;
  bool operator==(const Probe&) const = default;
};
enum class ProbeError { Broken };

using kq_core::Err;
using kq_core::Result;

TEST(ResultDeathTest, ReadingTheWrongSideAbortsWithAClearMessageInReleaseBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<Probe, ProbeError> value = Probe{"kept"};
  Result<Probe, ProbeError> error = Err(ProbeError::Broken);
  Result<void, ProbeError> done;
  Result<void, ProbeError> failed = Err(ProbeError::Broken);
  EXPECT_EQ(value->text, "kept");
  EXPECT_EQ(error.error(), ProbeError::Broken);
  EXPECT_EQ(failed.error(), ProbeError::Broken);

  EXPECT_DEATH((void)value.error(), "error\\(\\) of a Result that holds a value");
  EXPECT_DEATH((void)std::move(value).error(), "error\\(\\) of a Result that holds a value");
  EXPECT_DEATH((void)error.value(), "value\\(\\) of a Result that holds an error");
  EXPECT_DEATH((void)error->text, "value\\(\\) of a Result that holds an error");
  EXPECT_DEATH((void)std::as_const(error).value(), "value\\(\\) of a Result that holds an error");
  EXPECT_DEATH((void)done.error(), "error\\(\\) of a Result that holds a value");
  EXPECT_DEATH(failed.value(), "value\\(\\) of a Result that holds an error");
}

}  // namespace
