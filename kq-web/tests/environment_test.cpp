// The environment the web view needs is set once at the start of main, never by the host.
//
// Writing the environment races every thread that reads it, and this process runs WebKit's threads
// once any web view test ran. So the checks that write it run in children of their own (the
// binary started again for this test alone, before any thread of its own), and this process's
// environment, the user's values included, stays as it was.
#include <gtest/gtest.h>
#include <kq_web/web_host_webkit.h>
#include <kq_web_testing/webkit_page.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace kq_web::web_host {
namespace {

// What the web view needs set, and the value it gets.
constexpr std::pair<const char*, const char*> kVariables[] = {
    {"GTK_OVERLAY_SCROLLING", "0"}, {"Malloc", "1"}, {"JSC_numberOfGCMarkers", "1"}};

// In a child: ends it with code 0 when every variable reads `expected` (unset when null), else
// names the first that does not and ends it with code 1.
void check_variables(const char* step, const char* expected) {
  for (const auto& [name, value] : kVariables) {
    const char* got = std::getenv(name);
    const char* want =
        expected != nullptr && std::strcmp(expected, "value") == 0 ? value : expected;
    if ((got == nullptr) != (want == nullptr) || (got != nullptr && std::strcmp(got, want) != 0)) {
      std::fprintf(stderr, "%s: %s is %s, not %s\n", step, name, got ? got : "unset",
                   want ? want : "unset");
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
}

TEST(WebKitEnvironmentDeathTest, SetAtStartKeepingTheUsersValueAndNeverByTheHost) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Set at start: the needed values where unset, the user's where set.
  EXPECT_EXIT(
      {
        for (const auto& [name, value] : kVariables) ::unsetenv(name);
        prepare_environment();
        check_variables("prepared", "value");
        for (const auto& [name, value] : kVariables) ::setenv(name, "user", 1);
        prepare_environment();
        check_variables("prepared over the user's", "user");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Never by the host: other threads may be reading the environment by then. The page loads, so
  // the host is past starting its web process when it is checked and when it goes.
  EXPECT_EXIT(
      {
        for (const auto& [name, value] : kVariables) ::unsetenv(name);
        {
          webkit_page::WebKitPage page;
          if (!page.problem().empty()) {
            std::fprintf(stderr, "%s\n", page.problem().c_str());
            std::fflush(stderr);
            std::_Exit(2);
          }
          check_variables("with a host", nullptr);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace kq_web::web_host
