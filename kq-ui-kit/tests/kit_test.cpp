#include <gtest/gtest.h>
#include <kq_ui_kit/kit.h>

namespace kq_ui_kit {
namespace {

TEST(DurationTexts, Smoke) {
  EXPECT_EQ(minutes_text({75}), "1:15");
}

}  // namespace
}  // namespace kq_ui_kit
