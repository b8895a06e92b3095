/*
 * Checks the written form of events, level filtering, and how overrides begin and end across
 * threads. Most tests put a `Capture` in place for their scope, log through the macros and compare
 * the recorded lines. The last one uses a subscriber that blocks, to show that ending an override
 * waits for a thread still inside it. The tests share the process-wide subscriber, and two of them
 * rely on none being installed.
 */
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_log/log.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view kTarget = "kq_log::test";

TEST(Log, FieldsAreWrittenInTheirForms) {
  kq_log::Capture capture;
  KQ_LOG_INFO(kTarget, "settings saved", kq_log::display("path", "/tmp/a b"),
              kq_log::text("url", "https://x/\"q\"\\"), kq_log::number("status", 404),
              kq_log::flag("live", true), kq_log::number("delay", int64_t{-3}));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0],
            "INFO kq_log::test: settings saved path=/tmp/a b url=\"https://x/\\\"q\\\"\\\\\" "
            "status=404 live=true delay=-3");
}

TEST(Log, ControlCharactersCannotForgeLines) {
  struct Case {
    std::string input;
    std::string display;
    std::string quoted;
  };
  // The explicit length 5 keeps the NUL inside the string, where the plain conversion would stop
  // at it. The bytes C2 85 are U+0085 and become one escape, while C3 A4 lies outside the C1 range
  // and passes unchanged.
  const std::vector<Case> cases = {
      {"a\nb", "a\\nb", "\"a\\nb\""},
      {"a\r\n2026 ERROR x: forged", "a\\r\\n2026 ERROR x: forged",
       "\"a\\r\\n2026 ERROR x: forged\""},
      {std::string("\x1b[31m", 5), "\\u{1b}[31m", "\"\\u{1b}[31m\""},
      {std::string("nul\0x", 5), "nul\\u{0}x", "\"nul\\u{0}x\""},
      {"del\x7f", "del\\u{7f}", "\"del\\u{7f}\""},
      {"c1\xc2\x85!", "c1\\u{85}!", "\"c1\\u{85}!\""},
      {"umlaut \xc3\xa4 stays", "umlaut \xc3\xa4 stays", "\"umlaut \xc3\xa4 stays\""},
      {"tab\there", "tab\\there", "\"tab\\there\""},
  };
  for (const auto& c : cases) {
    std::string display;
    kq_log::append_display(display, c.input);
    EXPECT_EQ(display, c.display) << c.input;
    std::string quoted;
    kq_log::append_quoted(quoted, c.input);
    EXPECT_EQ(quoted, c.quoted) << c.input;
  }
  kq_log::Capture capture;
  KQ_LOG_WARN(kTarget, "line\nbreak", kq_log::display("error", "x\ny"));
  EXPECT_EQ(capture.lines().at(0), "WARN kq_log::test: line\\nbreak error=x\\ny");
}

TEST(Log, DisabledLevelsDoNotBuildFields) {
  kq_log::Capture capture(kq_log::Level::Info);
  int built = 0;
  auto make = [&] {
    ++built;
    return kq_log::number("n", 1);
  };
  // The macro tests the level before evaluating its arguments, so `make` never runs here and
  // `built` ends at 1.
  KQ_LOG_DEBUG(kTarget, "hidden", make());
  KQ_LOG_INFO(kTarget, "shown", make());
  EXPECT_EQ(built, 1);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"INFO kq_log::test: shown n=1"});
}

TEST(Log, EventsGoNowhereWithoutSubscriberAndOverridesNest) {
  KQ_LOG_ERROR(kTarget, "nobody listens");
  kq_log::Capture outer;
  {
    // `inner` takes over from `outer` rather than adding to it, and its end puts `outer` back.
    // That is why `outer` holds only the second event.
    kq_log::Capture inner;
    KQ_LOG_INFO(kTarget, "inner");
    EXPECT_EQ(inner.lines().size(), 1u);
  }
  KQ_LOG_INFO(kTarget, "outer");
  EXPECT_EQ(outer.lines(), std::vector<std::string>{"INFO kq_log::test: outer"});
}

TEST(Log, ManyThreadsEachEventWhole) {
  kq_log::Capture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) KQ_LOG_INFO(kTarget, "tick", kq_log::number("thread", t));
    });
  }
  // Joining first means all 8 * 200 = 1600 events are recorded before the count.
  for (auto& th : threads) th.join();
  EXPECT_EQ(capture.events().size(), 1600u);
}

// Holds an emitting thread inside on_event until it is opened.
struct Gate final : kq_log::Subscriber {
  kq_log::Level max_level() const override { return kq_log::Level::Trace; }
  bool enabled(kq_log::Level, std::string_view) const override { return true; }
  void on_event(const kq_log::Event&) override {
    std::unique_lock lock(mutex);
    inside = true;
    changed.notify_all();
    // Waiting releases the mutex, so the test can see `inside` and the opener can set `open`. The
    // time limit keeps a failed run from hanging.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    inside = false;
    ++events;
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool open = false;
  int events = 0;
};

TEST(Log, AnOverrideEndsOnlyWhenNoThreadIsInsideItsSubscriber) {
  Gate gate;
  // The optional lets the test end the override at a chosen point, while `gate` is still alive to
  // be inspected.
  std::optional<kq_log::ScopedOverride> guard(std::in_place, gate);
  std::thread logger([] { KQ_LOG_INFO(kTarget, "held at the gate"); });
  bool entered = false;
  {
    std::unique_lock lock(gate.mutex);
    entered = gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.inside; });
  }
  // Opening needs its own thread, because `guard.reset()` blocks this one until the logger has
  // left the gate.
  std::thread opener([&] {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
  });
  guard.reset();  // from here on the gate may be destroyed: nobody may be inside it
  bool inside_after_end = false;
  int events = 0;
  {
    // Read before `logger` is joined, so the values show the state when the override ended, not
    // what the join would have brought about.
    std::lock_guard lock(gate.mutex);
    inside_after_end = gate.inside;
    events = gate.events;
  }
  opener.join();
  logger.join();
  EXPECT_TRUE(entered);
  EXPECT_FALSE(inside_after_end);
  EXPECT_EQ(events, 1);
  KQ_LOG_INFO(kTarget, "after the end");  // goes nowhere
  EXPECT_EQ(gate.events, 1);
}

}  // namespace
