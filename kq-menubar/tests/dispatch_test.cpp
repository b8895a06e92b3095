// The dispatcher: one action at a time in arrival order, its log lines, and the routing of the
// native menu's commands.
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_menubar/update.h>

#include <string>
#include <vector>

#include "actions_rig.h"
#include "gate.h"

namespace kq_menubar::actions {
namespace {

using kq_core::ids::TicketKey;
using kq_testing::Answer;
using kq_testing::Recorded;
using testing::ActionsRig;

// Runs the dispatcher over `actions` until it has taken every one of them.
void dispatch(ActionsRig& rig, std::vector<Action> actions) {
  // The queue is filled and closed before the dispatcher starts, so the run has a fixed list of
  // actions to work through and nothing can arrive in between.
  auto [tx, rx] = kq_runtime::channel::channel<Action>();
  for (auto& a : actions) tx.send(std::move(a));
  { auto closing = std::move(tx); }
  // The sender has been moved into a block-local and destroyed with it, since a structured binding
  // would live until the function returns. With no sender left, the dispatcher ends once the queue
  // is drained; otherwise it would go on waiting for more.
  rig.run(run(std::move(rx), rig.ctx));
}

TEST(Dispatcher, LogsTheFirstActionAtInfoAndTheRestAtDebug) {
  ActionsRig rig;
  kq_log::Capture log;
  dispatch(rig, {Action::Tray{TrayAction::Refresh{}}, Action::SetWorkingTime{true}});
  std::vector<std::string> lines;
  // Other parts of the rig may log as well, so only lines under the dispatcher's own target are
  // compared.
  for (const auto& e : log.events())
    if (e.target == kTarget) lines.push_back(e.line);
  // Comparing the whole vector fixes level, wording, order and number: a second info line or an
  // extra line under this target fails too.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "INFO kq_menubar::actions: first action handled action=Tray(Refresh)",
                       "DEBUG kq_menubar::actions: action action=SetWorkingTime(true)"}));
}

// Two actions are queued, the answer to the first is held at a gate, and the test looks at what
// the dispatcher has done meanwhile. Both writes fail, so each leaves a notice and the surviving
// one tells which action finished last.
TEST(Dispatcher, CarriesOutOneActionAfterTheOther) {
  ActionsRig rig;
  kq_log::Capture log;
  // The first answer is held back until the test lets it go.
  testing::Gate release;
  // The gate is declared after the rig and therefore destroyed before it. Its destructor opens it,
  // so a service thread still waiting there is let go even when the test leaves early.
  rig.service.on("POST", "/api/v1/working-time/start",
                 release.hold([] { return Answer::api_error(500, "boom", "boom"); }));
  rig.service.on("POST", "/api/v1/tracked",
                 [](const Recorded&) { return Answer::api_error(404, "not_found", "gone"); });
  auto [tx, rx] = kq_runtime::channel::channel<Action>();
  tx.send(Action::SetWorkingTime{true});
  tx.send(Action::Track{TicketKey("k")});
  { auto closing = std::move(tx); }
  bool done = false;
  // The coroutine gets all it needs as parameters, which its frame keeps. Captures would belong to
  // the lambda temporary, which is gone after this statement while the task still runs. Only
  // `finished` is a reference, to a local that outlives the task's use of it.
  kq_runtime::task::spawn(rig.executor,
                          [](Receiver actions, Ctx ctx, bool& finished) -> Task<void> {
                            co_await run(std::move(actions), std::move(ctx));
                            finished = true;
                          }(std::move(rx), rig.ctx, done));
  // The main thread has run everything it could until the first request arrived: the second
  // action is not taken while the first one waits for its answer.
  rig.settle([&] { return rig.service.request_count() == 1; });
  // The request count alone could not tell a second action that waits in the queue from one
  // already taken whose request has not arrived yet. The missing log line can, because the
  // dispatcher logs each action it handles.
  for (const auto& e : log.events()) EXPECT_EQ(e.line.find("Track("), std::string::npos) << e.line;
  release.open();
  rig.settle([&] { return done; });
  EXPECT_EQ(rig.requests(), (std::vector<std::string>{"POST /api/v1/working-time/start {}",
                                                      "POST /api/v1/tracked {\"key\":\"k\"}"}));
  // The second failure's notice is the one left standing.
  ASSERT_TRUE(rig.shared.notice.peek());
  // A result of 0 from `rfind` with start position 0 means that the text begins with this prefix;
  // what follows it is left open.
  EXPECT_EQ(rig.shared.notice.peek()->text.rfind("Tracking k failed: ", 0), 0u);
}

// Each command is checked for its whole effect: polls asked for, window shown or not, tab chosen,
// and no request sent by the handler itself. Every case has a rig of its own, so nothing carries
// over from the case before.
TEST(Dispatcher, RoutesTheMenusWindowAndPollCommands) {
  struct Case {
    const char* name;
    TrayAction action;
    std::optional<uint8_t> tab;  // none: the window stays hidden
    std::vector<PollCmd> polls;
  };
  const Case cases[] = {
      {"open window", TrayAction::OpenWindow{}, state::kTabOverview, {PollCmd::Now}},
      {"open activity", TrayAction::OpenActivity{}, state::kTabActivity, {PollCmd::Now}},
      {"open settings", TrayAction::OpenSettings{}, state::kTabSettings, {PollCmd::Now}},
      {"check for updates",
       TrayAction::CheckForUpdates{},
       state::kTabSettings,
       {PollCmd::Now, PollCmd::CheckUpdate}},
      {"book", TrayAction::Book{BookChoice::WorkingTime{}}, state::kTabBook, {PollCmd::Now}},
      {"refresh", TrayAction::Refresh{}, std::nullopt, {PollCmd::Now}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsRig rig;
    // A marker that no row of the table names: for "refresh", `value_or(99)` expects it back,
    // which shows that the command left the tab alone instead of setting it to a default.
    rig.shared.tab.set(99);
    rig.handle(Action::Tray{c.action});
    // The order counts: "check for updates" has to queue `Now` before `CheckUpdate`.
    EXPECT_EQ(rig.polls(), c.polls);
    EXPECT_EQ(rig.window->visible(), c.tab.has_value());
    EXPECT_EQ(rig.shared.window_open.peek(), c.tab.has_value());
    EXPECT_EQ(rig.shared.tab.peek(), c.tab.value_or(99));
    EXPECT_EQ(rig.service.request_count(), 0u);
  }
}

// The two commands carry the same ticket key but name it differently in the body: `ticket` for
// starting a timer, `key` for tracking. The key can be pasted into the expected JSON because it
// has no character that needs escaping.
TEST(Dispatcher, TheMenusTimerCommandsBecomeWrites) {
  using kq_core::entry::EntryId;
  const std::string key = "gitlab|https://gitlab.example.com|platform/billing|issue|1423";
  ActionsRig rig;
  rig.handle(Action::Tray{TrayAction::Start{TicketKey(key)}});
  rig.handle(Action::Tray{TrayAction::Track{TicketKey(key)}});
  EXPECT_EQ(rig.requests(),
            (std::vector<std::string>{"POST /api/v1/timers/start {\"ticket\":\"" + key + "\"}",
                                      "POST /api/v1/tracked {\"key\":\"" + key + "\"}"}));
}

// The menu's command carries no direction, so the handler has to find it in the state document.
// Only an entry that is present, not ended and not deleted gives a stop; in every other case, also
// without a document, the toggle starts.
TEST(Dispatcher, TheWorkingTimeToggleDecidesFromTheDisplayedEntry) {
  struct Case {
    const char* name;
    // False leaves the shared state unset. `ended` and `deleted` need both `document` and `entry`,
    // because they write through `running_working_time`, which is empty after the reset below.
    bool document;
    bool entry;
    bool ended;
    bool deleted;
    const char* path;
  };
  const Case cases[] = {
      {"no document", false, false, false, false, "/api/v1/working-time/start"},
      {"no entry", true, false, false, false, "/api/v1/working-time/start"},
      {"an ended entry", true, true, true, false, "/api/v1/working-time/start"},
      {"a deleted entry", true, true, false, true, "/api/v1/working-time/start"},
      {"an open entry", true, true, false, false, "/api/v1/working-time/stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsRig rig;
    if (c.document) {
      auto state = kq_testing::StatefulService::fixture_state();  // its working time runs
      if (!c.entry) state.running_working_time.reset();
      if (c.ended) state.running_working_time->end = state.server_time;
      if (c.deleted) state.running_working_time->meta.deleted_at = state.server_time;
      rig.shared.state.set(state);
    }
    rig.handle(Action::Tray{TrayAction::ToggleWorkingTime{}});
    // An assertion rather than an expectation, since the next line reads the first request and
    // there must be one.
    ASSERT_EQ(rig.service.request_count(), 1u);
    EXPECT_EQ(rig.service.requests()[0].path, c.path);
  }
}

TEST(Dispatcher, OpensPagesInTheBrowserOnly) {
  ActionsRig rig;
  kq_log::Capture log;
  auto settings = rig.shared.settings.peek();
  // Spaces around the address and extra slashes at its end must not reach the browser: the launch
  // expected below is the bare address with a single slash.
  settings.service_url = "  https://time.example.com// ";
  rig.shared.settings.set(settings);

  rig.handle(Action::OpenUrl{"https://gitlab.example.com/a/-/issues/1"});
  rig.handle(Action::Tray{TrayAction::OpenWebApp{}});
  rig.handle(Action::Tray{TrayAction::DownloadUpdate{}});  // none known
  EXPECT_TRUE(log.contains("DEBUG kq_menubar::actions: no update to download"));
  rig.shared.update.set(UpdateInfo{"1.4.0", "https://time.example.com/dl/menubar-1.4.0.zip"});
  rig.handle(Action::Tray{TrayAction::DownloadUpdate{}});

  using Argv = std::vector<std::string>;
  // Three launches for four commands: the first download request came before any update was known
  // and only logged a line. The same command opens the update's address once one is set.
  EXPECT_EQ(rig.launcher->launches(),
            (std::vector<Argv>{{"xdg-open", "https://gitlab.example.com/a/-/issues/1"},
                               {"xdg-open", "https://time.example.com/"},
                               {"xdg-open", "https://time.example.com/dl/menubar-1.4.0.zip"}}));
  EXPECT_EQ(rig.polls(), std::vector<PollCmd>{});
  EXPECT_EQ(rig.shared.notice.peek(), std::nullopt);
  EXPECT_FALSE(rig.window->visible());
}

TEST(DispatcherDeathTest, QuitEndsTheProcessAtOnceWithCodeZero) {
  // In this style the child process starts the test binary afresh instead of going on from a bare
  // fork, which matters as the fake service has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto quit_with_more_queued = [] {
    ActionsRig rig;
    // The pair keeps its sender alive in `queue.first`, so the queue never closes and the run
    // cannot end merely because it was drained.
    auto queue = kq_runtime::channel::channel<Action>();
    queue.first.send(Action::Tray{TrayAction::Quit{}});
    queue.first.send(Action::Tray{TrayAction::OpenWindow{}});
    rig.run(run(std::move(queue.second), rig.ctx));
    std::exit(3);  // never reached
  };
  // Code 3 from the lambda would mean that `run` returned, for instance because quitting only left
  // the loop. Code 0 therefore shows that the process ended inside the handling of the quit
  // command.
  EXPECT_EXIT(quit_with_more_queued(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kq_menubar::actions
