/*
 * Checks where the client puts its settings folder, log folder and login item on each platform.
 * The first test runs a table of made-up environments through three lookups that take platform and
 * environment as arguments, so it doesn't depend on the machine. The second test asks for the real
 * home folder and therefore changes HOME for the whole process and puts it back at the end.
 */
#include <gtest/gtest.h>
#include <kq_desktop_client/paths.h>

#include <cstdlib>

namespace {

using kq_desktop_client::paths::config_dir;
using kq_desktop_client::paths::Environment;
using kq_desktop_client::paths::log_dir;
using kq_desktop_client::paths::login_item_file;
using kq_desktop_client::paths::Platform;

TEST(Paths, FoldersAndLoginItemPerPlatform) {
  // The environment values are home, XDG config base and XDG state base, in that order. An empty
  // XDG value counts as unset, and macOS ignores both. An expected nullopt means that without a
  // usable base no path is returned.
  struct Case {
    Platform platform;
    Environment env;
    std::optional<std::string> config;
    std::optional<std::string> logs;
    std::optional<std::string> login_item;
  };
  const Case cases[] = {
      {Platform::Linux,
       {"/home/u", "", ""},
       "/home/u/.config/app.hourvane.menubar",
       "/home/u/.local/state/app.hourvane.menubar",
       "/home/u/.config/autostart/app.hourvane.menubar.desktop"},
      {Platform::Linux,
       {"/home/u", "/xdg/cfg", "/xdg/state"},
       "/xdg/cfg/app.hourvane.menubar",
       "/xdg/state/app.hourvane.menubar",
       "/xdg/cfg/autostart/app.hourvane.menubar.desktop"},
      // Relative XDG values are invalid and ignored.
      {Platform::Linux,
       {"/home/u", "cfg", "state"},
       "/home/u/.config/app.hourvane.menubar",
       "/home/u/.local/state/app.hourvane.menubar",
       "/home/u/.config/autostart/app.hourvane.menubar.desktop"},
      {Platform::Linux,
       {std::nullopt, "/xdg/cfg", "/xdg/state"},
       "/xdg/cfg/app.hourvane.menubar",
       "/xdg/state/app.hourvane.menubar",
       "/xdg/cfg/autostart/app.hourvane.menubar.desktop"},
      {Platform::Linux, {std::nullopt, "", ""}, std::nullopt, std::nullopt, std::nullopt},
      {Platform::MacOs,
       {"/Users/u", "/xdg/cfg", "/xdg/state"},
       "/Users/u/Library/Application Support/app.hourvane.menubar",
       "/Users/u/Library/Logs/Hourvane",
       "/Users/u/Library/LaunchAgents/Hourvane.plist"},
      {Platform::MacOs,
       {std::nullopt, "/xdg/cfg", "/xdg/state"},
       std::nullopt,
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto config = config_dir(c.platform, c.env);
    auto logs = log_dir(c.platform, c.env);
    auto login_item = login_item_file(c.platform, c.env);
    // Compared as strings because path equality works element by element and would accept a
    // doubled slash.
    EXPECT_EQ(config ? std::optional(config->string()) : std::nullopt, c.config);
    EXPECT_EQ(logs ? std::optional(logs->string()) : std::nullopt, c.logs);
    EXPECT_EQ(login_item ? std::optional(login_item->string()) : std::nullopt, c.login_item);
  }
}

TEST(Paths, HomeFallsBackToTheUserDatabaseWhenHomeIsEmpty) {
  const char* saved = std::getenv("HOME");
  // The text is copied because setenv may invalidate the pointer from getenv; afterwards the
  // pointer only tells whether HOME was set.
  std::string old = saved ? saved : "";
  ::setenv("HOME", "/somewhere/else", 1);
  EXPECT_EQ(kq_desktop_client::paths::home_dir(), std::filesystem::path("/somewhere/else"));
  ::setenv("HOME", "", 1);
  auto home = kq_desktop_client::paths::home_dir();
  ASSERT_TRUE(home.has_value());  // the test account has an entry
  EXPECT_FALSE(home->empty());
  EXPECT_NE(*home, std::filesystem::path(""));
  if (saved)
    ::setenv("HOME", old.c_str(), 1);
  else
    ::unsetenv("HOME");
}

}  // namespace
