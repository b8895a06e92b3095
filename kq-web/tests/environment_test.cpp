// The environment the web view needs is set once at the start of main, never by the host.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <kq_web/web_host_webkit.h>

#include <cstdlib>
#include <utility>

namespace kq_web::web_host {
namespace {

// What the web view needs set, and the value it gets.
constexpr std::pair<const char*, const char*> kVariables[] = {
    {"GTK_OVERLAY_SCROLLING", "0"}, {"Malloc", "1"}, {"JSC_numberOfGCMarkers", "1"}};

TEST(WebKitEnvironment, SetAtStartKeepingTheUsersValueAndNeverByTheHost) {
  for (const auto& [name, value] : kVariables) ::unsetenv(name);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  {
    // Other threads may be reading the environment by now: the host must not write it.
    WebKitHost host;
    for (const auto& [name, value] : kVariables) EXPECT_EQ(std::getenv(name), nullptr) << name;
  }
  prepare_environment();
  for (const auto& [name, value] : kVariables) {
    ASSERT_NE(std::getenv(name), nullptr) << name;
    EXPECT_STREQ(std::getenv(name), value) << name;
    ::setenv(name, "user", 1);
  }
  prepare_environment();
  for (const auto& [name, value] : kVariables) {
    EXPECT_STREQ(std::getenv(name), "user") << name;
    ::unsetenv(name);
  }
}

}  // namespace
}  // namespace kq_web::web_host
