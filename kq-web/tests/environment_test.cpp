// The environment the web view needs is set once at the start of main, never by the host.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <kq_web/web_host_webkit.h>

#include <cstdlib>

namespace kq_web::web_host {
namespace {

constexpr const char* kOverlay = "GTK_OVERLAY_SCROLLING";

TEST(WebKitEnvironment, SetAtStartKeepingTheUsersValueAndNeverByTheHost) {
  ::unsetenv(kOverlay);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  {
    // Other threads may be reading the environment by now: the host must not write it.
    WebKitHost host;
    EXPECT_EQ(std::getenv(kOverlay), nullptr);
  }
  prepare_environment();
  ASSERT_NE(std::getenv(kOverlay), nullptr);
  EXPECT_STREQ(std::getenv(kOverlay), "0");
  ::setenv(kOverlay, "1", 1);
  prepare_environment();
  EXPECT_STREQ(std::getenv(kOverlay), "1");
  ::unsetenv(kOverlay);
}

}  // namespace
}  // namespace kq_web::web_host
