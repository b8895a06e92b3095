/*
 * Drives the poll loop on a manual clock against a fake HTTP service and checks what it asks for,
 * what it stores and how long it then sleeps. A test sets up answers, starts the loop, and
 * triggers cycles either by sending a command or by moving the clock over the chosen sleep. Each
 * finished cycle is appended to a list through the loop's callback, and the assertions compare
 * that list, the shared signals, the recorded requests and the captured log. The loop must be
 * started before a command is sent, because the sender does not exist until then. The last test
 * needs no loop: it feeds version lists straight to the function that picks an update.
 */
#include <gtest/gtest.h>
#include <kq_core/wire.h>
#include <kq_log/capture.h>
#include <kq_menubar/poll.h>
#include <kq_menubar/update.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/task.h>
#include <kq_testing/stateful.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "gate.h"
#include "rig.h"

namespace {

using namespace std::chrono_literals;
using kq_desktop_client::conn::ConnectionState;
using kq_desktop_client::notice::Notice;
using kq_menubar::PollCmd;
using kq_menubar::UpdateInfo;
using kq_menubar::poll::NextWait;
using kq_testing::Answer;
using kq_testing::Recorded;

// The stream is not checked: a file that cannot be opened gives an empty string, so a wrong name
// shows up later as a failed decode or comparison, not here.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KQ_FIXTURES_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Answer fault(Answer::Fault kind) {
  Answer answer;
  answer.fault = kind;
  return answer;
}

// Decodes the same text the fake service hands out, so a test can compare whole documents with
// shared.state. A fixture that does not decode fails in value().
kq_core::proto::StateView decoded_state(const std::string& name) {
  return kq_core::wire::decode<kq_core::proto::StateView>(fixture(name)).value();
}

// The poll loop on a manual clock against a fake service. Every cycle's end is recorded with the
// manual time and the sleep the loop chose.
class PollTest : public ::testing::Test, protected kq_menubar::testing::Rig {
 protected:
  // An empty wait means the loop set no timer and sleeps until the next command.
  struct Cycle {
    int64_t at;  // seconds since the start
    NextWait wait;
  };

  // These are the standing answers. A test that needs a single different one enqueues it, and the
  // loop meets these again once the queue is used up.
  void serve_fixtures() {
    service.on("GET", "/api/v1/state", Answer::json(fixture("state_full.json")));
    service.on("GET", "/api/v1/activity", Answer::json(fixture("activity.json")));
    serve_versions(Answer::json(fixture("versions.json")));
  }
  // Records the manual time of every versions request.
  void serve_versions(Answer answer) {
    // The answer is captured by value because the handler outlives this call. The list is filled
    // here and read from the test body, so both sides take the mutex.
    service.on("GET", "/api/v1/versions", [this, answer](const Recorded&) {
      std::lock_guard lock(mutex_);
      version_checks_.push_back(elapsed());
      return answer;
    });
  }
  // Returns a copy made under the lock, so the caller can compare it while further requests are
  // recorded.
  std::vector<int64_t> version_checks() {
    std::lock_guard lock(mutex_);
    return version_checks_;
  }

  // Each call makes a new channel and replaces the sender, so after a second call commands reach
  // only the newest loop. The deadline test relies on this to get a loop with other request
  // options.
  void start() {
    auto [tx, rx] = kq_runtime::channel::channel<PollCmd>();
    commands.emplace(std::move(tx));
    kq_runtime::task::spawn(
        executor, kq_menubar::poll::run(std::move(rx), shared, [this](const NextWait& wait) {
          cycles.push_back({elapsed(), wait});
        }));
    // Lets the loop run up to its wait for a command, so that a test can tell whether it did
    // anything unasked.
    executor.run_until_idle();
  }
  // Sends a command and runs the cycle it starts.
  void command(PollCmd cmd = PollCmd::Now) {
    // The count is taken before the send, so the cycle this command starts is the one that ends
    // the wait. Needs start() first: commands is empty until then.
    const size_t before = cycles.size();
    commands->send(cmd);
    settle([&] { return cycles.size() > before; });
  }
  // Lets the chosen sleep run out and runs the cycle that follows.
  void wait_out() {
    // Needs at least one finished cycle. In a helper the assertion returns only from the helper,
    // so the calling test goes on after a failure.
    ASSERT_TRUE(cycles.back().wait);
    const size_t before = cycles.size();
    // Moves the clock by exactly the chosen sleep, so the next cycle's time is the last one's plus
    // its wait: a cycle at 30 with a wait of 60 s is followed by one at 90.
    executor.advance(*cycles.back().wait);
    settle([&] { return cycles.size() > before; });
  }
  NextWait last_wait() const { return cycles.back().wait; }

  std::vector<std::string> request_lines() {
    std::vector<std::string> lines;
    // The question mark is added only when there is a query, giving "GET /api/v1/state" but "GET
    // /api/v1/activity?limit=50".
    for (const auto& r : service.requests())
      lines.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
    return lines;
  }

  // Optional because the sender only comes into being with the channel in start().
  std::optional<kq_menubar::poll::Sender> commands;
  std::vector<Cycle> cycles;

 private:
  std::mutex mutex_;
  std::vector<int64_t> version_checks_;
};

// Compared as whole text with the URL stored beside version 1.3.32.
const std::string kOffer = "https://time.hourvane.app/downloads/Hourvane-1.3.32.dmg";

TEST_F(PollTest, ACycleReadsStateActivityAndVersionsAndKeepsSharedInStep) {
  // TRACE is needed for the "state polled" line checked below.
  kq_log::Capture capture(kq_log::Level::Trace);
  kq_testing::StatefulService stateful(service, kq_testing::StatefulService::fixture_state());
  start();
  EXPECT_TRUE(capture.contains("INFO kq_menubar::poll: poll loop started"));
  EXPECT_TRUE(cycles.empty()) << "nothing happens before the first command";

  command();
  EXPECT_EQ(request_lines(),
            (std::vector<std::string>{"GET /api/v1/state", "GET /api/v1/activity?limit=50",
                                      "GET /api/v1/versions"}));
  // Relies on the order just checked: state, activity, versions. The first two carry the device
  // token; the third must not.
  const auto requests = service.requests();
  EXPECT_EQ(requests[0].header("authorization"), "Bearer device-token");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer device-token");
  EXPECT_EQ(requests[2].header("authorization"), std::nullopt) << "the feed is asked anonymously";

  EXPECT_EQ(shared.state.peek(), stateful.state());
  ASSERT_TRUE(shared.activity.peek() && shared.activity.peek()->ok());
  EXPECT_EQ(shared.activity.peek()->value(), kq_testing::StatefulService::fixture_activity());
  EXPECT_TRUE(std::holds_alternative<ConnectionState::Connected>(shared.conn.peek()));
  EXPECT_EQ(shared.update.peek(), (UpdateInfo{"1.3.32", kOffer}));
  EXPECT_EQ(shared.retry_at.peek(), std::nullopt);
  EXPECT_EQ(shared.notice.peek(), std::nullopt) << "a routine check answers nobody";
  // With the window closed and no live socket the sleep is the configured interval, here 30 s.
  EXPECT_EQ(last_wait(), NextWait(30s));
  EXPECT_TRUE(capture.contains("INFO kq_menubar::poll: connected to the service base=" +
                               service.base_url()));
  EXPECT_TRUE(capture.contains("TRACE kq_menubar::poll: state polled tracked=" +
                               std::to_string(stateful.state().tracked.size())));

  // Both records are emptied so that the checks below see the second cycle alone. The versions
  // request is missing from it because only 30 s of the hour between routine checks have passed.
  service.clear_requests();
  capture.clear();
  wait_out();
  EXPECT_EQ(cycles.back().at, 30);
  EXPECT_EQ(request_lines(),
            (std::vector<std::string>{"GET /api/v1/state", "GET /api/v1/activity?limit=50"}));
  EXPECT_FALSE(capture.contains("connected to the service")) << "said once per recovery";
}

// The expected sleeps follow three rules. A live socket stretches the interval to at least 300 s,
// so 30 becomes 300 while 600 stays 600, and this holds with the window open too. Without a socket
// an open window gives 5 s, even for a setting of 600. Otherwise the setting is used as it is.
TEST_F(PollTest, IntervalFollowsTheWindowAndTheLiveSocket) {
  serve_fixtures();
  start();
  const struct {
    uint32_t poll_seconds;
    bool window_open;
    bool live;
    std::chrono::seconds wait;
  } cases[] = {
      {30, false, false, 30s},  {30, true, false, 5s},  {30, false, true, 300s},
      {600, false, true, 600s}, {30, true, true, 300s}, {600, true, false, 5s},
      {10, false, false, 10s},
  };
  // Every row sets all three inputs, so nothing carries over from the row before, and the command
  // makes the loop choose its sleep anew.
  for (const auto& c : cases) {
    set_poll_seconds(c.poll_seconds);
    shared.window_open.set(c.window_open);
    shared.live.set(c.live);
    command();
    EXPECT_EQ(last_wait(), NextWait(c.wait))
        << c.poll_seconds << " s, window " << c.window_open << ", live " << c.live;
  }
}

// The sleep starts at 30 s and doubles with each failure in a row up to 300 s: 30, 60, 120, 240,
// then 300 where doubling would give 480. The cycle times are the running sums: 0, 30, 90, 210,
// 450, 750.
TEST_F(PollTest, FailuresBackOffAndASuccessResetsTheCount) {
  kq_log::Capture capture;
  serve_fixtures();
  for (int i = 0; i < 6; ++i)
    service.enqueue("GET", "/api/v1/state", Answer::api_error(503, "unavailable", "down"));
  start();
  command();
  // The command met the first of the six queued failures; these five sleeps lead to the other
  // five.
  for (int i = 0; i < 5; ++i) wait_out();
  std::vector<int64_t> at;
  std::vector<NextWait> waits;
  for (const auto& c : cycles) {
    at.push_back(c.at);
    waits.push_back(c.wait);
  }
  EXPECT_EQ(at, (std::vector<int64_t>{0, 30, 90, 210, 450, 750}));
  EXPECT_EQ(waits, (std::vector<NextWait>{30s, 60s, 120s, 240s, 300s, 300s}));
  // The clock has not moved since the sixth cycle, so the retry time is the present system time
  // plus that cycle's 300 s.
  EXPECT_EQ(shared.retry_at.peek(),
            kq_menubar::state::to_instant(clock.system_now() + std::chrono::seconds(300)));
  EXPECT_EQ(shared.conn.peek(),
            ConnectionState(ConnectionState::Offline{"service error 503: down"}));
  EXPECT_TRUE(capture.contains(
      "WARN kq_menubar::poll: polling the service failed error=service error 503: down "
      "failures=6"));
  EXPECT_EQ(request_lines().back(), "GET /api/v1/state") << "no activity after a failure";

  // The queue of failures is used up, so this cycle gets the fixture and succeeds.
  wait_out();
  EXPECT_EQ(last_wait(), NextWait(30s));
  EXPECT_EQ(shared.retry_at.peek(), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<ConnectionState::Connected>(shared.conn.peek()));
  EXPECT_TRUE(capture.contains("INFO kq_menubar::poll: connected to the service"));

  // The count starts again; a command polls at once instead of waiting out the back-off.
  service.enqueue("GET", "/api/v1/state", Answer::api_error(500, "boom", "boom"));
  service.enqueue("GET", "/api/v1/state", Answer::api_error(500, "boom", "boom"));
  // Meets the first of the two failures. The sleep is 30 s again, not 300, because the success in
  // between cleared the count.
  wait_out();
  EXPECT_EQ(last_wait(), NextWait(30s));
  const int64_t failed_at = cycles.back().at;
  // Meets the second failure at the same manual time. The command cuts the sleep short but does
  // not clear the count, so two failures in a row give 60 s.
  command();
  EXPECT_EQ(cycles.back().at, failed_at);
  EXPECT_EQ(last_wait(), NextWait(60s));
}

// A 401 ends in the unauthorized state and drops the document. Errors that may pass (429, 500,
// 503, a timeout, a closed connection) give offline, while a 400, a 404 or an undecodable body
// gives error; these keep the last document on show.
TEST_F(PollTest, EachFailureLeavesItsConnectionState) {
  serve_fixtures();
  Answer retry_later = Answer::api_error(429, "rate_limited", "slow down");
  retry_later.headers = {{"retry-after", "120"}};
  using Kind = size_t;
  // Positions of the alternatives within ConnectionState, compared with conn.index() below.
  // Reordering the variant means changing these numbers.
  constexpr Kind kUnauthorized = 3, kOffline = 4, kError = 5;
  const struct {
    const char* name;
    Answer answer;
    Kind state;
    std::string message;  // the start of the state's message
    bool clears_document;
  } cases[] = {
      {"401", Answer::api_error(401, "unauthorized", "no"), kUnauthorized, "", true},
      {"429", retry_later, kOffline, "service error 429: slow down", false},
      {"500", Answer::empty(500), kOffline, "service error 500: ", false},
      {"503", Answer::api_error(503, "unavailable", "down"), kOffline, "service error 503: down",
       false},
      {"400", Answer::api_error(400, "bad_request", "what"), kError, "service error 400: what",
       false},
      {"404", Answer::empty(404), kError, "not found: /api/v1/state", false},
      {"malformed", Answer::json("{\"user\":"), kError, "unexpected response from /api/v1/state",
       false},
      {"timeout", fault(Answer::Fault::Silent), kOffline, "service unreachable: ", false},
      {"dropped", fault(Answer::Fault::Drop), kOffline, "service unreachable: ", false},
  };
  start();
  // Kept so that the deadline can be put back after the silent case.
  const auto answered_within = shared.http.total_timeout;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A good cycle before each case clears the previous failure and loads a document again, which
    // the 401 case had removed. Without it the check on keeping or clearing would prove nothing.
    command();
    ASSERT_TRUE(shared.state.peek()) << "a document to keep or clear";
    // Only the silent service lets a request's deadline pass, so only its request has a short
    // one; the others answer for sure. A loop keeps the options it started with: one of its own
    // takes over for the silent request.
    const bool silent = c.answer.fault == Answer::Fault::Silent;
    if (silent) {
      shared.http.total_timeout = 300ms;
      start();
    }
    service.enqueue("GET", "/api/v1/state", c.answer);
    // The transport sends a request again, once, when a reused connection closed unanswered.
    // (The dropped case is the last, so a second drop left unused meets no other request.)
    if (c.answer.fault == Answer::Fault::Drop) service.enqueue("GET", "/api/v1/state", c.answer);
    command();
    const ConnectionState& conn = shared.conn.peek();
    EXPECT_EQ(conn.index(), c.state);
    // Only the offline and error states carry a message here. For a 401 it stays empty, which
    // matches that row's empty text.
    std::string message;
    if (const auto* offline = std::get_if<ConnectionState::Offline>(&conn))
      message = offline->message;
    if (const auto* error = std::get_if<ConnectionState::Error>(&conn)) message = error->message;
    // Only the start is compared, because the unreachable cases end in a detail the table does not
    // fix.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    EXPECT_EQ(!shared.state.peek(), c.clears_document);
    EXPECT_TRUE(shared.activity.peek() && shared.activity.peek()->ok()) << "the feed stays";
    if (silent) {
      // The dropped case comes next and has to fail through its closed connection, not through a
      // 300 ms deadline, so a fresh loop with the normal one takes over.
      shared.http.total_timeout = answered_within;
      start();
    }
  }
}

// The activity signal holds either a list or an error text. A failed feed request fills in the
// error while the state request of the same cycle still decides the connection.
TEST_F(PollTest, AFailedActivityRequestShowsItsErrorAndLeavesTheConnectionAlone) {
  kq_log::Capture capture;
  serve_fixtures();
  service.enqueue("GET", "/api/v1/activity", Answer::api_error(500, "boom", "no feed today"));
  start();
  command();
  EXPECT_TRUE(std::holds_alternative<ConnectionState::Connected>(shared.conn.peek()));
  ASSERT_TRUE(shared.activity.peek());
  EXPECT_EQ(*shared.activity.peek(), kq_menubar::state::ActivityFeed(kq_core::Err(
                                         std::string("service error 500: no feed today"))));
  EXPECT_EQ(last_wait(), NextWait(30s));
  EXPECT_TRUE(
      capture.contains("WARN kq_menubar::poll: fetching the activity log failed "
                       "error=service error 500: no feed today"));
}

TEST_F(PollTest, AStateThatRacesAWriteIsDroppedAndFetchedAgainOnceTheWriteIsOver) {
  serve_fixtures();
  shared.http.total_timeout = 60s;  // an answer is held at the gate as long as the test needs
  start();
  command();
  const auto before = decoded_state("state_full.json");
  ASSERT_EQ(shared.state.peek(), before);

  struct Case {
    const char* name;
    std::function<void()> write;  // what happens while the request is out
    // How many cycles the single command must lead to: one if the loop then waits, two if it polls
    // again by itself.
    size_t cycles;
    std::vector<std::string> requests;
    std::optional<kq_core::proto::StateView> shown;
  };
  const std::vector<std::string> one = {"GET /api/v1/state", "GET /api/v1/activity?limit=50"};
  const std::vector<std::string> two = {"GET /api/v1/state", "GET /api/v1/activity?limit=50",
                                        "GET /api/v1/state", "GET /api/v1/activity?limit=50"};
  const Case cases[] = {
      // Still in flight when the answer comes: the loop waits (the write polls when it ends).
      {"write in flight", [&] { shared.writing.set(true); }, 1, one, before},
      // Began and ended while the request was out: the loop polls again at once.
      {"write over", [&] { shared.write_gen.set(shared.write_gen.peek() + 2); }, 2, two,
       decoded_state("state_minimal.json")},
  };
  // The gate answers with the minimal document while the full one is on show, so a stale answer
  // that got stored would be visible in shared.state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case left behind: the first leaves writing set, and the second must
    // start from the full document as well.
    shared.writing.set(false);
    shared.state.set(before);
    kq_menubar::testing::Gate gate;
    service.on("GET", "/api/v1/state",
               gate.hold([] { return Answer::json(fixture("state_minimal.json")); }));
    service.clear_requests();
    const size_t before_cycles = cycles.size();
    // Sent directly and not through command(), which would wait for the end of a cycle that cannot
    // end while the gate is closed.
    commands->send(PollCmd::Now);
    // The write must begin only once the request has reached the service. Earlier, the loop could
    // have noticed it before asking, and there would be no race.
    settle([&] { return gate.arrived() == 1; });
    c.write();
    gate.open();
    settle([&] { return cycles.size() == before_cycles + c.cycles; });
    EXPECT_EQ(shared.state.peek(), c.shown);
    // A dropped answer is still an answer: the connection counts as up in both cases, and the
    // activity request follows as usual.
    EXPECT_TRUE(std::holds_alternative<ConnectionState::Connected>(shared.conn.peek()));
    EXPECT_EQ(request_lines(), c.requests);
  }
}

TEST_F(PollTest, CommandsQueuedDuringACycleStartOneCycleAndKeepARequestedCheck) {
  serve_fixtures();
  shared.http.total_timeout = 60s;
  kq_menubar::testing::Gate gate;
  service.on("GET", "/api/v1/state",
             gate.hold([] { return Answer::json(fixture("state_full.json")); }));
  start();
  commands->send(PollCmd::Now);
  // Holds the first cycle in the middle of its state request, so that everything sent next has to
  // queue up.
  settle([&] { return gate.arrived() == 1; });
  // A burst of announcements and a check for updates while the first cycle waits.
  for (int i = 0; i < 4; ++i) commands->send(PollCmd::Now);
  commands->send(PollCmd::CheckUpdate);
  gate.open();
  // The five queued commands are folded into one cycle. The update check was the last among them
  // and must survive the folding, which the notice and the second versions request prove.
  settle([&] { return cycles.size() == 2; });
  ASSERT_TRUE(shared.notice.peek());
  EXPECT_FALSE(shared.notice.peek()->is_error);
  EXPECT_EQ(version_checks().size(), 2u);  // the first cycle's routine one, then the requested

  // Nothing is left in the queue: the next cycle is the next command's, here one without a
  // client (which needs no request and waits for a command after it).
  shared.token.set(std::nullopt);
  commands->send(PollCmd::Now);
  settle([&] { return cycles.size() == 3; });
  EXPECT_FALSE(cycles[2].wait);
  // Six commands were sent while there was a client, yet only two state requests went out: one for
  // the first command and one for the five queued ones. The seventh command had no client and
  // asked nothing.
  size_t polls = 0;
  for (const auto& r : service.requests()) polls += r.path == "/api/v1/state" ? 1 : 0;
  EXPECT_EQ(polls, 2u);
}

TEST_F(PollTest, RoutineUpdateChecksAreAnHourApartAndARequestedOneRestartsTheHour) {
  serve_fixtures();
  // A sleep of 600 s divides the hour evenly, so a cycle falls on exactly 3600 s.
  set_poll_seconds(600);
  start();
  command();
  while (cycles.back().at < 3600) wait_out();
  EXPECT_EQ(version_checks(), (std::vector<int64_t>{0, 3600}));

  // Half of the 600 s sleep: no timer runs out, and the requested check comes at 3600 + 300 = 3900
  // s.
  executor.advance(300s);
  command(PollCmd::CheckUpdate);
  EXPECT_EQ(version_checks(), (std::vector<int64_t>{0, 3600, 3900}));
  EXPECT_EQ(shared.notice.peek(), (Notice{"Version 1.3.32 is available.", false}));
  while (cycles.back().at < 7500) wait_out();
  // From 3900 s, six sleeps of 600 s lead to 7500 s, exactly an hour after the requested check.
  // The cycles before that, up to 6900 s, ask for no versions.
  EXPECT_EQ(version_checks(), (std::vector<int64_t>{0, 3600, 3900, 7500}));
}

// A missing feed (404) and a feed with only unknown kinds both count as up to date. A failing feed
// or a failing state request is reported as an error that carries the service's text.
TEST_F(PollTest, ARequestedCheckIsAnsweredInTheMessageBar) {
  const struct {
    const char* name;
    std::optional<Answer> state;  // none: the fixture
    Answer versions;
    Notice notice;
    // False when the state request fails: the cycle ends before it gets to the feed, and the check
    // is answered with the state's error.
    bool feed_asked;
  } cases[] = {
      {"newer",
       std::nullopt,
       Answer::json(fixture("versions.json")),
       {"Version 1.3.32 is available.", false},
       true},
      {"no feed",
       std::nullopt,
       Answer::empty(404),
       {"Hourvane 1.3.31 is up to date.", false},
       true},
      {"a kind this build does not know beside a newer one",
       std::nullopt,
       Answer::json(R"({"clients":[)"
                    R"({"kind":"windows","version":"9.0.0","file":"w","url":"https://dl/w"},)"
                    R"({"kind":"macos","version":"1.3.32","file":"m","url":"https://dl/m"}]})"),
       {"Version 1.3.32 is available.", false},
       true},
      {"only kinds this build does not know",
       std::nullopt,
       Answer::json(
           R"({"clients":[{"kind":"windows","version":"9.0.0","file":"w","url":"https://dl/w"}]})"),
       {"Hourvane 1.3.31 is up to date.", false},
       true},
      {"feed fails",
       std::nullopt,
       Answer::api_error(500, "boom", "broken"),
       {"Checking for updates failed: service error 500: broken", true},
       true},
      {"service down",
       Answer::api_error(503, "unavailable", "down"),
       Answer::json(fixture("versions.json")),
       {"Checking for updates failed: service error 503: down", true},
       false},
  };
  serve_fixtures();
  start();
  commands->send(PollCmd::CheckUpdate);  // the first command owes no answer
  settle([&] { return cycles.size() == 1; });
  EXPECT_EQ(shared.notice.peek(), std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve_versions(c.versions);
    if (c.state) service.enqueue("GET", "/api/v1/state", *c.state);
    // The list grows over all the cases, so each one compares with the count from just before its
    // own check.
    const size_t checks = version_checks().size();
    command(PollCmd::CheckUpdate);
    EXPECT_EQ(shared.notice.peek(), c.notice);
    EXPECT_EQ(version_checks().size(), checks + (c.feed_asked ? 1 : 0));
    // With the notice cleared, a plain poll must leave it empty. A request that was remembered for
    // too long would be answered a second time here.
    shared.notice.set(std::nullopt);
    command();
    EXPECT_EQ(shared.notice.peek(), std::nullopt) << "answered once";
  }
}

TEST_F(PollTest, TheSameUpdateIsStoredAndLoggedOnceAndAFeedWithoutItClearsIt) {
  kq_log::Capture capture;
  serve_fixtures();
  int writes = 0;
  // Reading with get() subscribes the effect, so it runs once at creation and again whenever the
  // signal announces a change. Three checks that find the same update may add only one run.
  kq_runtime::reactive::create_effect([&] {
    shared.update.get();
    ++writes;
  });
  start();
  command(PollCmd::CheckUpdate);
  command(PollCmd::CheckUpdate);
  command(PollCmd::CheckUpdate);
  EXPECT_EQ(writes, 2) << "the first run of the effect and one write";
  size_t logged = 0;
  for (const auto& line : capture.lines())
    logged += line == "INFO kq_menubar::update: update available version=\"1.3.32\" own=1.3.31";
  EXPECT_EQ(logged, 1u);

  serve_versions(Answer::empty(404));
  command(PollCmd::CheckUpdate);
  EXPECT_EQ(shared.update.peek(), std::nullopt);
  EXPECT_TRUE(capture.contains("DEBUG kq_menubar::update: the service offers no versions feed"));
  serve_versions(Answer::api_error(502, "bad_gateway", "gateway"));
  // A value the feed never offered, so that keeping it can be told apart from fetching it again.
  shared.update.set(UpdateInfo{"9.9.9", "https://x"});
  command(PollCmd::CheckUpdate);
  EXPECT_EQ(shared.update.peek(), (UpdateInfo{"9.9.9", "https://x"})) << "a failure keeps it";
  EXPECT_TRUE(capture.contains(
      "WARN kq_menubar::update: checking for an update failed error=service error 502: gateway"));
}

TEST_F(PollTest, WithoutAClientTheLoopWaitsForACommandAndAnswersACheckAtOnce) {
  serve_fixtures();
  // One failure first, so that a retry time is set and its removal can be seen once the token is
  // gone.
  service.enqueue("GET", "/api/v1/state", Answer::api_error(503, "unavailable", "down"));
  start();
  command();
  ASSERT_TRUE(shared.retry_at.peek());
  shared.token.set(std::nullopt);
  shared.notice.set(std::nullopt);
  service.clear_requests();

  command();
  EXPECT_TRUE(std::holds_alternative<ConnectionState::NotConfigured>(shared.conn.peek()));
  EXPECT_EQ(shared.state.peek(), std::nullopt);
  EXPECT_EQ(shared.retry_at.peek(), std::nullopt) << "no retry is coming";
  EXPECT_EQ(last_wait(), std::nullopt);
  // A whole day passes without a third cycle: the two so far are the failed one and the one
  // without a client.
  executor.advance(24h);
  EXPECT_EQ(cycles.size(), 2u) << "no timer while there is no client";

  command(PollCmd::CheckUpdate);
  EXPECT_EQ(
      shared.notice.peek(),
      (Notice{"Checking for updates failed: Not connected – log in with GitLab in the settings",
              true}));
  EXPECT_TRUE(service.requests().empty());

  // An unusable URL counts the same.
  shared.token.set("device-token");
  // The settings signal holds the whole struct, so a copy is changed and set as one value.
  auto settings = shared.settings.peek();
  settings.service_url = "not a url";
  shared.settings.set(settings);
  shared.notice.set(std::nullopt);
  command(PollCmd::CheckUpdate);
  EXPECT_TRUE(shared.notice.peek() && shared.notice.peek()->is_error);
  EXPECT_TRUE(service.requests().empty());
}

// The first macOS entry decides alone. Its version must have three parts, with an optional leading
// v, and be above this build's 1.3.31. Its URL must be https, or http to this machine: 127.x.x.x,
// ::1 or localhost in any case. The host is compared as a whole, so a longer name that begins with
// localhost is refused. Only a refused URL is logged; an old, missing or malformed version is
// passed over silently.
TEST(UpdateFromFeed, OffersOnlyANewerFirstMacosEntryWithASafeUrl) {
  using kq_core::proto::versions::ClientDownload;
  using kq_core::proto::versions::DownloadKind;
  using kq_core::proto::versions::VersionsResponse;
  const auto mac = [](std::optional<std::string> version, std::string url) {
    return ClientDownload{DownloadKind::Macos, std::move(version), "f", std::move(url), {}};
  };
  const struct {
    const char* name;
    std::vector<ClientDownload> clients;
    bool offered;
    bool warned;
  } cases[] = {
      {"https", {mac("1.4.0", "https://dl.example.com/a.dmg")}, true, false},
      {"v prefix", {mac("v1.3.32", "https://dl.example.com/a.dmg")}, true, false},
      {"http remote", {mac("1.4.0", "http://dl.example.com/a.dmg")}, false, true},
      {"http 127.0.0.1", {mac("1.4.0", "http://127.0.0.1:8080/a.dmg")}, true, false},
      {"http 127.9.8.7", {mac("1.4.0", "http://127.9.8.7/a.dmg")}, true, false},
      {"http LOCALHOST", {mac("1.4.0", "http://LOCALHOST:9/a.dmg")}, true, false},
      {"http ::1", {mac("1.4.0", "http://[::1]:9/a.dmg")}, true, false},
      {"http 128.0.0.1", {mac("1.4.0", "http://128.0.0.1/a.dmg")}, false, true},
      {"http localhost.evil", {mac("1.4.0", "http://localhost.evil.com/a")}, false, true},
      {"other scheme", {mac("1.4.0", "ftp://dl.example.com/a.dmg")}, false, true},
      {"unparsable", {mac("1.4.0", "https://")}, false, true},
      {"relative", {mac("1.4.0", "/downloads/a.dmg")}, false, true},
      {"same version", {mac("1.3.31", "https://dl.example.com/a.dmg")}, false, false},
      {"older", {mac("1.2.99", "https://dl.example.com/a.dmg")}, false, false},
      {"no version", {mac(std::nullopt, "https://dl.example.com/a.dmg")}, false, false},
      {"bad version", {mac("1.4", "https://dl.example.com/a.dmg")}, false, false},
      {"only the first macos entry counts",
       {mac("1.3.0", "https://dl.example.com/old.dmg"), mac("2.0.0", "https://dl.example.com/n")},
       false,
       false},
      {"other kinds skipped",
       {ClientDownload{DownloadKind::Linux, "9.0.0", "f", "https://dl.example.com/l", {}},
        mac("1.3.40", "https://dl.example.com/m")},
       true,
       false},
      {"no macos entry",
       {ClientDownload{DownloadKind::Gnome, "9.0.0", "f", "https://dl.example.com/g", {}}},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each row keeps one row's warning from counting for the next.
    kq_log::Capture capture;
    // The response's own 2.0.0 is above 1.3.31 in every row, yet rows with an old entry expect no
    // offer: the entry's version is what counts.
    const auto offer = UpdateInfo::from_feed(VersionsResponse{"2.0.0", c.clients});
    EXPECT_EQ(offer.has_value(), c.offered);
    if (offer) {
      // In each row that expects an offer the chosen entry stands last, so back() finds it even
      // behind a Linux entry.
      const ClientDownload& entry = c.clients.back();
      // The version is parsed only for the comparison and stored as written: "v1.3.32" keeps its
      // v.
      EXPECT_EQ(*offer, (UpdateInfo{*entry.version, entry.url})) << "texts as the feed has them";
    }
    EXPECT_EQ(capture.contains("WARN kq_menubar::update: update ignored: not an https URL url="),
              c.warned);
  }
}

}  // namespace
