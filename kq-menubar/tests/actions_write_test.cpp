// The service writes against the fake service: the bytes each write sends, the notice and the
// poll that follow, the optimistic display and its roll-back, what happens without a client, and
// how writes, the poll loop and repeated commands meet (answers held at a gate order the races).
#include <gtest/gtest.h>
#include <kq_core/wire.h>
#include <kq_log/capture.h>
#include <kq_menubar/poll.h>
#include <kq_menubar/writes.h>
#include <kq_runtime/channel.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "actions_rig.h"
#include "gate.h"

namespace kq_menubar::actions {
namespace {

using kq_core::entry::EntryId;
using kq_core::ids::TicketKey;
using kq_core::proto::BookRequest;
using kq_core::proto::BookTargetDto;
using kq_testing::Answer;
using kq_testing::StatefulService;
using testing::ActionsRig;
using testing::Gate;

// Tracked in the fixture document: not running, and running with kRunningEntry.
const std::string kIdle = "gitlab|https://gitlab.example.com|platform/billing|issue|1423";
const std::string kRunning = "gitlab|https://gitlab.example.com|platform/billing|merge_request|587";
const std::string kRunningEntry = "5f0c6a2e-3b1d-4e8f-9a7c-2d4b6e8f0a1c";
// Not tracked, and no parsable key.
const std::string kNew = "github|https://github.com|acme/menubar|issue|91";
const std::string kIdlePath =
    "/api/v1/tracked/"
    "gitlab%7Chttps%3A%2F%2Fgitlab%2Eexample%2Ecom%7Cplatform%2Fbilling%7Cissue%7C1423";

Answer dropped() {
  Answer answer;
  answer.fault = Answer::Fault::Drop;
  return answer;
}

EntryId entry_id(const std::string& text) {
  return EntryId{kq_core::Uuid::parse(text).value()};
}

BookRequest booking(BookTargetDto target, std::string text, std::string note = "") {
  return BookRequest{std::move(target), std::move(text), std::move(note)};
}

// A rig whose service keeps a state document, which the window shows too.
struct StatefulRig : ActionsRig {
  StatefulService stateful;
  explicit StatefulRig(kq_core::proto::StateView initial = StatefulService::fixture_state())
      : stateful(service, std::move(initial)) {
    shared.state.set(stateful.state());
  }
  // Requests wait for a held answer as long as a test needs.
  void patient() {
    shared.http.total_timeout = std::chrono::seconds(30);
    ctx.shared.http.total_timeout = std::chrono::seconds(30);
  }
  // Starts carrying `action` out; `done` is set when it has finished.
  void spawn_handle(Action action, bool& done) {
    kq_runtime::task::spawn(executor, [](Ctx& c, Action a, bool& d) -> Task<void> {
      co_await c.handle(std::move(a));
      d = true;
    }(ctx, std::move(action), done));
  }
  bool ticket_runs(const std::string& key) const {
    for (const auto& t : shared.state.peek()->tracked)
      if (t.key.str() == key) return t.running && t.running->is_running();
    return false;
  }
};

struct WriteCase {
  const char* name;
  Action action;
  std::string request;  // "METHOD path body", exactly as sent
  std::string fail_path;
  bool state_write;                   // answered with the state document, no poll
  std::optional<std::string> notice;  // information notice on success
};

// The document each write starts from: one where it changes something (the fixture's working
// time runs, so its start needs one where it does not).
kq_core::proto::StateView document_for(const WriteCase& c) {
  auto state = StatefulService::fixture_state();
  if (c.action == Action{Action::SetWorkingTime{true}}) state.running_working_time.reset();
  return state;
}

std::vector<WriteCase> write_cases() {
  return {
      {"start timer", Action::StartTimer{TicketKey(kIdle)},
       "POST /api/v1/timers/start {\"ticket\":\"" + kIdle + "\"}", "/api/v1/timers/start", true,
       std::nullopt},
      {"stop timer", Action::StopTimer{entry_id(kRunningEntry)},
       "POST /api/v1/timers/stop {\"entryId\":\"" + kRunningEntry + "\",\"at\":null}",
       "/api/v1/timers/stop", true, std::nullopt},
      {"start working time", Action::SetWorkingTime{true}, "POST /api/v1/working-time/start {}",
       "/api/v1/working-time/start", true, std::nullopt},
      {"stop working time", Action::SetWorkingTime{false},
       "POST /api/v1/working-time/stop {\"entryId\":null,\"at\":null}", "/api/v1/working-time/stop",
       true, std::nullopt},
      {"untrack", Action::Untrack{TicketKey(kIdle)}, "DELETE " + kIdlePath, kIdlePath, false,
       std::nullopt},
      {"track", Action::Track{TicketKey(kNew)}, "POST /api/v1/tracked {\"key\":\"" + kNew + "\"}",
       "/api/v1/tracked", false, "Tracking acme/menubar#91"},
      {"book", Action::Book{booking(BookTargetDto::WorkingTime{}, " -45m ", "fix <b>")},
       "POST /api/v1/entries "
       "{\"target\":{\"type\":\"working_time\"},\"text\":\" -45m \",\"note\":\"fix <b>\"}",
       "/api/v1/entries", false, "Booked -0:45 on working time"},
  };
}

TEST(Writes, SendTheirRequestAndShowTheirOutcome) {
  for (const WriteCase& c : write_cases()) {
    SCOPED_TRACE(c.name);
    StatefulRig rig(document_for(c));
    rig.handle(c.action);
    EXPECT_EQ(rig.requests(), std::vector<std::string>{c.request});
    if (c.notice) {
      ASSERT_TRUE(rig.shared.notice.peek());
      EXPECT_EQ(*rig.shared.notice.peek(), (Notice{*c.notice, false}));
    } else {
      EXPECT_EQ(rig.shared.notice.peek(), std::nullopt);
    }
    if (c.state_write) {
      // The service's answer is displayed; no poll needed.
      EXPECT_EQ(rig.shared.state.peek(), rig.stateful.state());
      EXPECT_EQ(rig.polls(), std::vector<PollCmd>{});
      EXPECT_EQ(rig.shared.write_gen.peek(), 2u);
    } else {
      EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
      EXPECT_EQ(rig.shared.write_gen.peek(), 0u);
    }
    EXPECT_FALSE(rig.shared.writing.peek());
  }
}

TEST(Writes, EveryFailureEndsInOneErrorNoticeAndAPoll) {
  const std::vector<std::pair<const char*, Answer>> failures = {
      {"4xx", Answer::api_error(400, "bad_request", "no such ticket")},
      {"5xx", Answer::empty(503)},
      {"offline", dropped()},
  };
  const std::vector<std::string> operations = {"Starting the timer",
                                               "Stopping the timer",
                                               "Starting working time",
                                               "Stopping working time",
                                               "Removing the ticket",
                                               "Tracking acme/menubar#91",
                                               "Booking"};
  const auto cases = write_cases();
  for (size_t i = 0; i < cases.size(); ++i) {
    for (const auto& [kind, answer] : failures) {
      SCOPED_TRACE(std::string(cases[i].name) + ", " + kind);
      StatefulRig rig(document_for(cases[i]));
      kq_log::Capture log;
      const std::string method = cases[i].request.substr(0, cases[i].request.find(' '));
      rig.service.enqueue(method, cases[i].fail_path, answer);
      rig.handle(cases[i].action);
      ASSERT_TRUE(rig.shared.notice.peek());
      EXPECT_TRUE(rig.shared.notice.peek()->is_error);
      EXPECT_EQ(rig.shared.notice.peek()->text.rfind(operations[i] + " failed: ", 0), 0u)
          << rig.shared.notice.peek()->text;
      size_t warnings = 0;
      for (const auto& e : log.events()) warnings += e.message == "write failed" ? 1 : 0;
      EXPECT_EQ(warnings, 1u);
      EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
      EXPECT_FALSE(rig.shared.writing.peek());
    }
  }
}

// A key that would take the request to another endpoint fails as a refused answer would,
// with nothing sent.
TEST(Writes, AnUntrackThatCannotBeSentEndsInAnErrorNoticeAndAPoll) {
  StatefulRig rig;
  rig.handle(Action::Untrack{TicketKey("..")});
  EXPECT_EQ(rig.requests(), std::vector<std::string>{});
  ASSERT_TRUE(rig.shared.notice.peek());
  EXPECT_EQ(*rig.shared.notice.peek(),
            (Notice{"Removing the ticket failed: The service sent an unexpected answer: invalid "
                    "ticket key: ..",
                    true}));
  EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
}

TEST(Writes, AFailedWriteShowsTheDocumentFromBeforeItAgain) {
  // The four writes that show their effect at once.
  const auto cases = write_cases();
  for (size_t i = 0; i < 4; ++i) {
    const WriteCase& c = cases[i];
    SCOPED_TRACE(c.name);
    StatefulRig rig(document_for(c));
    rig.patient();
    const auto before = rig.shared.state.peek();
    Gate gate;
    const std::string method = c.request.substr(0, c.request.find(' '));
    rig.service.on(method, c.fail_path, gate.hold([] { return Answer::empty(503); }));

    // Shown at once, while the service holds its answer.
    bool done = false;
    rig.spawn_handle(c.action, done);
    rig.settle([&] { return gate.arrived() == 1; });
    EXPECT_NE(rig.shared.state.peek(), before);
    EXPECT_TRUE(rig.shared.writing.peek());
    EXPECT_EQ(rig.shared.write_gen.peek(), 1u);

    gate.open();
    rig.settle([&] { return done; });
    EXPECT_EQ(rig.shared.state.peek(), before);
    EXPECT_FALSE(rig.shared.writing.peek());
    EXPECT_EQ(rig.shared.write_gen.peek(), 2u);
    ASSERT_TRUE(rig.shared.notice.peek());
    EXPECT_TRUE(rig.shared.notice.peek()->is_error);
    EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
  }
}

TEST(Writes, ADocumentThatReplacedTheOptimisticCopyIsNotTakenBack) {
  StatefulRig rig;
  rig.patient();
  Gate gate;
  rig.service.on("POST", "/api/v1/timers/start", gate.hold([] { return Answer::empty(503); }));
  rig.service.enqueue("GET", "/api/v1/state",
                      Answer::api_error(401, "unauthorized", "token revoked"));
  // Every later poll is held: the one the write asks for at its end would otherwise bring the
  // service's document, possibly before the display is looked at.
  Gate later_polls;
  rig.service.on("GET", "/api/v1/state",
                 later_polls.pass(rig.service.handler("GET", "/api/v1/state")));
  bool done = false;
  rig.spawn_handle(Action::StartTimer{TicketKey(kIdle)}, done);
  rig.settle([&] { return gate.arrived() == 1; });

  // Meanwhile a poll learns that the token was revoked, which empties the display.
  size_t cycles = 0;
  kq_runtime::task::spawn(rig.executor, poll::run(std::move(rig.poll_queue.second), rig.shared,
                                                  [&](const poll::NextWait&) { ++cycles; }));
  rig.poll_queue.first.send(PollCmd::Now);
  rig.settle([&] { return cycles == 1; });
  ASSERT_EQ(rig.shared.state.peek(), std::nullopt)
      << "connection: " << ::testing::PrintToString(rig.shared.conn.peek().problem(rig.shared.lang))
      << "; requests: " << ::testing::PrintToString(rig.requests());

  // The write fails and leaves the emptied display alone; the poll it asks for waits at the gate.
  gate.open();
  rig.settle([&] { return done && later_polls.arrived() == 1; });
  EXPECT_EQ(rig.shared.state.peek(), std::nullopt);

  // That poll shows the service's document; then the loop sleeps on the manual clock.
  later_polls.open();
  rig.settle([&] { return cycles == 2; });
  EXPECT_EQ(rig.shared.state.peek(), rig.stateful.state());
}

TEST(Writes, AChangeTheServiceMadeDuringAWriteIsFetchedWhenTheWriteEnds) {
  StatefulRig rig;
  rig.patient();
  const auto before = rig.stateful.state();
  size_t cycles = 0;
  kq_runtime::task::spawn(rig.executor, poll::run(std::move(rig.poll_queue.second), rig.shared,
                                                  [&](const poll::NextWait&) { ++cycles; }));
  Gate poll_gate;
  rig.service.on("GET", "/api/v1/state", poll_gate.hold([&rig] {
    return Answer::json(kq_core::wire::encode(rig.stateful.state()));
  }));
  Gate write_gate;
  rig.service.on("POST", "/api/v1/timers/start",
                 write_gate.hold([before] { return Answer::json(kq_core::wire::encode(before)); }));

  // A poll is out when the write begins; the service changes; the poll's answer, which carries
  // the change, comes while the write is still in flight and is dropped.
  rig.poll_queue.first.send(PollCmd::Now);
  rig.settle([&] { return poll_gate.arrived() == 1; });
  bool done = false;
  rig.spawn_handle(Action::StartTimer{TicketKey(kIdle)}, done);
  rig.settle([&] { return write_gate.arrived() == 1; });
  auto changed = before;
  changed.preferences.minutes_per_day = kq_core::Minutes{420};
  rig.stateful.set_state(changed);
  poll_gate.open();
  rig.settle([&] { return cycles == 1; });
  EXPECT_NE(rig.shared.state.peek(), changed);

  // The write's answer is shown, then the change is fetched at once.
  write_gate.open();
  rig.settle([&] { return done; });
  rig.settle([&] { return cycles == 2; });
  EXPECT_EQ(rig.shared.state.peek(), changed);
}

TEST(Writes, ACommandQueuedTwiceIsCarriedOutOnce) {
  // Two clicks while the dispatcher is busy queue the same command twice; the second is judged
  // against what the first one brought and not sent.
  struct Case {
    const char* name;
    Action action;
    std::string path;
    size_t sent;
  };
  const Case cases[] = {
      {"start", Action::StartTimer{TicketKey(kIdle)}, "/api/v1/timers/start", 1},
      {"start from the tray", Action::Tray{tray::TrayAction::Start{TicketKey(kIdle)}},
       "/api/v1/timers/start", 1},
      {"stop", Action::StopTimer{entry_id(kRunningEntry)}, "/api/v1/timers/stop", 1},
      {"stop from the tray", Action::Tray{tray::TrayAction::Stop{entry_id(kRunningEntry)}},
       "/api/v1/timers/stop", 1},
      {"working-time stop", Action::SetWorkingTime{false}, "/api/v1/working-time/stop", 1},
      // The fixture's working time runs: a start is a repeat from the first.
      {"working-time start", Action::SetWorkingTime{true}, "/api/v1/working-time/start", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatefulRig rig;
    kq_log::Capture log;
    auto [queue, commands] = kq_runtime::channel::channel<Action>();
    queue.send(c.action);
    queue.send(c.action);
    { auto closing = std::move(queue); }
    rig.run(run(std::move(commands), rig.ctx));
    size_t sent = 0;
    for (const auto& r : rig.service.requests()) sent += r.path == c.path ? 1 : 0;
    EXPECT_EQ(sent, c.sent);
    size_t skipped = 0;
    for (const auto& e : log.events()) {
      skipped += e.level == kq_log::Level::Debug && e.target == writes::kTarget ? 1 : 0;
    }
    EXPECT_EQ(skipped, 2 - c.sent);
    EXPECT_EQ(rig.shared.notice.peek(), std::nullopt);
  }
}

TEST(Writes, WithoutAClientNothingIsSent) {
  for (const WriteCase& c : write_cases()) {
    SCOPED_TRACE(c.name);
    StatefulRig rig(document_for(c));
    rig.shared.token.set(std::nullopt);
    rig.handle(c.action);
    EXPECT_EQ(rig.requests(), std::vector<std::string>{});
    EXPECT_EQ(rig.shared.notice.peek(),
              (Notice{"Not connected – log in with GitLab in the settings", true}));
    EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
    if (std::string_view(c.name) == "start timer") {
      EXPECT_FALSE(rig.ticket_runs(kIdle)) << "the document from before the write is shown again";
    }
  }
}

TEST(Writes, ATimerWriteWithNoDocumentChangesNothingFirst) {
  StatefulRig rig;
  rig.shared.state.set(std::nullopt);
  rig.handle(Action::SetWorkingTime{true});
  EXPECT_EQ(rig.requests(), std::vector<std::string>{"POST /api/v1/working-time/start {}"});
  EXPECT_EQ(rig.shared.state.peek(), rig.stateful.state());
}

TEST(Writes, AStopForAnEntryNoTicketRunsIsIgnored) {
  const std::vector<std::pair<const char*, EntryId>> ids = {
      {"nil id of an optimistic entry", EntryId{}},
      {"entry the document does not show", entry_id("11111111-2222-4333-8444-555555555555")},
  };
  for (const auto& [name, id] : ids) {
    SCOPED_TRACE(name);
    StatefulRig rig;
    rig.handle(Action::StartTimer{TicketKey(kIdle)});  // shows an entry with the nil id
    rig.service.clear_requests();
    rig.handle(Action::StopTimer{id});
    EXPECT_EQ(rig.requests(), std::vector<std::string>{});
    EXPECT_EQ(rig.shared.notice.peek(), std::nullopt);
    EXPECT_EQ(rig.polls(), std::vector<PollCmd>{});
  }
  StatefulRig no_document;
  no_document.shared.state.set(std::nullopt);
  no_document.handle(Action::StopTimer{entry_id(kRunningEntry)});
  EXPECT_EQ(no_document.requests(), std::vector<std::string>{});
  EXPECT_EQ(no_document.polls(), std::vector<PollCmd>{});
}

TEST(Writes, TrackingConfirmsWithTheTicketsTitle) {
  StatefulRig rig;
  rig.handle(Action::Track{TicketKey(kRunning)});  // tracked already: answered with its snapshot
  EXPECT_EQ(rig.shared.notice.peek(),
            (Notice{"Tracking Use banker's rounding in the CSV exporter", false}));
}

TEST(Writes, TrackAndBookOpensTheBookingTabOnlyWhenTracked) {
  StatefulRig rig;
  rig.handle(Action::TrackAndBook{TicketKey(kNew)});
  EXPECT_EQ(rig.shared.book_choice.peek(), (BookChoice{BookChoice::Ticket{TicketKey(kNew)}}));
  EXPECT_EQ(rig.shared.tab.peek(), state::kTabBook);
  EXPECT_TRUE(rig.window->visible());

  StatefulRig failing;
  failing.service.enqueue("POST", "/api/v1/tracked", Answer::empty(500));
  failing.handle(Action::TrackAndBook{TicketKey(kNew)});
  EXPECT_TRUE(failing.shared.notice.peek()->is_error);
  EXPECT_EQ(failing.shared.book_choice.peek(), std::nullopt);
  EXPECT_EQ(failing.shared.tab.peek(), state::kTabOverview);
  EXPECT_FALSE(failing.window->visible());
}

TEST(Writes, BookingsAreCheckedAgainAndConfirmedOnTheOverview) {
  struct Case {
    const char* name;
    BookTargetDto target;
    std::string text;
    std::optional<Notice> notice;
    bool sent;
  };
  const Case cases[] = {
      // 1d is the document's 450 minutes, not the default 480.
      {"a day on a ticket", BookTargetDto::Ticket{TicketKey(kIdle)}, "1d",
       Notice{"Booked 7:30 on platform/billing#1423", false}, true},
      {"a zero booking", BookTargetDto::WorkingTime{}, "0h",
       Notice{"A booking must not be zero.", true}, false},
      {"an invalid date", BookTargetDto::WorkingTime{}, "1h [31.02.]", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatefulRig rig;
    rig.shared.tab.set(state::kTabBook);
    rig.handle(Action::Book{booking(c.target, c.text)});
    ASSERT_TRUE(rig.shared.notice.peek());
    if (c.notice) {
      EXPECT_EQ(*rig.shared.notice.peek(), *c.notice);
    }
    EXPECT_EQ(rig.shared.notice.peek()->is_error, !c.sent);
    EXPECT_EQ(rig.service.request_count(), c.sent ? 1u : 0u);
    EXPECT_EQ(rig.polls().size(), c.sent ? 1u : 0u);
    EXPECT_EQ(rig.shared.tab.peek(), c.sent ? state::kTabOverview : state::kTabBook);
  }
}

}  // namespace
}  // namespace kq_menubar::actions
