/*
 * Checks the path of a GLib message into kq_log: its level is mapped, the capture's filter decides
 * whether it is kept, and the domain and text become one line.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_platform/glib_log.h>

#include <string>
#include <vector>

namespace kq_platform::glib_log {
namespace {

using kq_log::Level;

TEST(GlibLog, LevelsMapToOurs) {
  struct Case {
    unsigned glib;
    std::optional<Level> ours;
  };
  // The first case has a flag beside its level bit, which must not disturb the mapping; the last
  // has a flag and no level, so it maps to nothing.
  const Case cases[] = {
      {G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL, Level::Error},
      {G_LOG_LEVEL_CRITICAL, Level::Error},
      {G_LOG_LEVEL_WARNING, Level::Warn},
      {G_LOG_LEVEL_MESSAGE, Level::Info},
      {G_LOG_LEVEL_INFO, Level::Info},
      {G_LOG_LEVEL_DEBUG, Level::Debug},
      {G_LOG_FLAG_RECURSION, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(level_of(c.glib), c.ours) << c.glib;
}

TEST(GlibLog, MessagesBecomeEventsAsFarAsTheFilterAdmits) {
  forward();
  forward();  // a second call changes nothing
  kq_log::Capture capture(Level::Info);
  g_log("Gtk", G_LOG_LEVEL_WARNING, "Theme parsing error: %s", "gtk.css:1:2");
  g_log(nullptr, G_LOG_LEVEL_MESSAGE, "no domain");
  g_log("GLib-GIO", G_LOG_LEVEL_DEBUG, "below the filter");
  g_log("Evil", G_LOG_LEVEL_WARNING, "two\nlines");
  // A null domain reads as glib, and a newline is escaped so that one message stays one line.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "WARN Gtk: Theme parsing error: gtk.css:1:2",
                                 "INFO glib: no domain",
                                 "WARN Evil: two\\nlines",
                             }));
}

}  // namespace
}  // namespace kq_platform::glib_log
