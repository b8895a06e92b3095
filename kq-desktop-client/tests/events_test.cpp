/*
 * Tests the listener that keeps an event connection to the service open, reports what happens on
 * it and reconnects after a pause. The fixture tests replace the network with scripts and time
 * with a manual clock: a test sends clients through a channel, advances the clock, then compares
 * callbacks, openings and log lines with exact times. Work happens only while the executor is run,
 * so each send or close is followed by a run until idle. The later tests use the real socket
 * against a fake service, where limits on real time keep a hang from blocking the run.
 */
#include <gtest/gtest.h>
#include <kq_desktop_client/events.h>
#include <kq_log/capture.h>
#include <kq_runtime/blocking.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/task.h>
#include <kq_testing/block_on.h>
#include <kq_testing/fake_service.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace events = kq_desktop_client::events;
namespace task = kq_runtime::task;
using events::ChangeKind;
using events::ClientError;
using events::ListenerEvent;
using events::Outcome;
using events::Pause;
using events::ServerEvent;
using events::ServiceClient;
using kq_runtime::clock::Duration;
using kq_runtime::clock::ManualClock;
using kq_runtime::executor::Executor;
using task::Task;
using namespace std::chrono_literals;

// How one scripted connection goes.
struct Script {
  std::optional<ClientError> fail;  // the opening fails with this
  Duration open_delay{0};           // the opening takes this long
  // Each event arrives this long after the previous one (or the opening).
  std::vector<std::pair<Duration, ServerEvent>> events;
  std::optional<Duration> end_after;  // then the stream ends; none: it stays open
};

// A stream that plays its script's events and then ends or stays silent. It adds itself to the
// service's live count while it exists; copying is deleted because a copy would lower the count
// without having raised it.
class ScriptedSource final : public events::EventSource {
 public:
  ScriptedSource(Script script, int& live) : script_(std::move(script)), live_(live) { ++live_; }
  ~ScriptedSource() override { --live_; }
  ScriptedSource(const ScriptedSource&) = delete;
  ScriptedSource& operator=(const ScriptedSource&) = delete;
  Task<std::optional<ServerEvent>> next() override {
    if (next_ < script_.events.size()) {
      // The position moves on before the wait, so an event whose wait is abandoned is not
      // delivered by a later next(). The references stay valid during the wait because the event
      // list is not changed after construction.
      auto& [after, event] = script_.events[next_++];
      co_await task::sleep_for(after);
      co_return event;
    }
    if (script_.end_after) {
      co_await task::sleep_for(*script_.end_after);
      co_return std::nullopt;
    }
    // Nothing but dropping the waiting task gets out of here, which is how a test sees that the
    // listener itself ended the connection.
    co_await task::sleep_until(kq_runtime::clock::SteadyTime::max());
    co_return std::nullopt;
  }

 private:
  Script script_;
  int& live_;
  size_t next_ = 0;
};

// Prints whole seconds without decimals and fractions as they are, so 30 s gives "30" and 52.9 s
// gives "52.9".
std::string seconds(Duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::chrono::duration<double>(d).count());
  return text;
}

// Plays one script per opening (the last one again once they run out) and records each opening
// as "<seconds since start> <token>".
class ScriptedService {
 public:
  ScriptedService(Executor& executor, std::vector<Script> scripts)
      : executor_(executor), start_(executor.now()), scripts_(scripts.begin(), scripts.end()) {}

  // The connector holds a pointer to this object, so the service must outlive a listener that may
  // still open connections.
  events::Connector connector() {
    return [this](const ServiceClient& client) { return open(client.token()); };
  }
  const std::vector<std::string>& openings() const { return openings_; }
  // Streams handed out and not yet dropped.
  int live() const { return live_; }

 private:
  // The token is taken by value so that it lives in the coroutine's frame; a reference into the
  // client could dangle once the opening is suspended.
  Task<events::Opened> open(std::string token) {
    // Recorded before the delay and the failure, so rejected openings and those cut short are
    // counted as well.
    openings_.push_back(seconds(executor_.now() - start_) + " " + token);
    Script script = scripts_.front();
    if (scripts_.size() > 1) scripts_.pop_front();
    if (script.open_delay > Duration::zero()) co_await task::sleep_for(script.open_delay);
    if (script.fail) co_return kq_core::Err(*script.fail);
    co_return std::unique_ptr<events::EventSource>(
        std::make_unique<ScriptedSource>(std::move(script), live_));
  }

  Executor& executor_;
  kq_runtime::clock::SteadyTime start_;
  std::deque<Script> scripts_;
  std::vector<std::string> openings_;
  int live_ = 0;
};

// The scripted connector reads only the token, so the address needs to be well formed but is not
// contacted.
ServiceClient client(std::string token) {
  auto made = ServiceClient::create("http://127.0.0.1:9", std::move(token));
  EXPECT_TRUE(made.ok());
  return std::move(made).value();
}

std::string name(const ListenerEvent& event) {
  if (std::holds_alternative<ListenerEvent::Connected>(event)) return "Connected";
  if (auto* changed = std::get_if<ListenerEvent::Changed>(&event))
    return "Changed" + kq_core::proto::events::debug(changed->kinds);
  return "Ended";
}

// Opens successfully and ends in the same instant, so the callback sees Connected and Ended,
// unlike a script with `fail`, which gives no Connected.
const Script kClosesAtOnce{std::nullopt, {}, {}, Duration::zero()};
const Script kStaysOpen{};

// The listener on a manual clock with a scripted service; the test sends clients and moves time.
class ListenerTest : public ::testing::Test {
 protected:
  // Leaves the listener waiting for its first client. Calling it again in one test needs the
  // previous listener to have finished, because emplace destroys the service its connector points
  // to.
  void start(std::vector<Script> scripts) {
    service.emplace(executor, std::move(scripts));
    auto [tx, rx] = kq_runtime::channel::channel<std::optional<ServiceClient>>();
    sender.emplace(std::move(tx));
    auto on_event = [this](const ListenerEvent& event) {
      seen.push_back(seconds(executor.now() - start_time) + " " + name(event));
    };
    task::spawn(executor, watch(events::run(std::move(rx), on_event, service->connector())));
    executor.run_until_idle();
  }
  // The flag is set only once the listener has returned, which tells a finished listener from one
  // that is merely waiting.
  Task<void> watch(Task<void> listener) {
    co_await std::move(listener);
    finished = true;
  }
  // Sending no token delivers a "no client" value over a channel that stays open; close() instead
  // destroys the sender and so closes the channel.
  void send(std::optional<std::string> token) {
    sender->send(token ? std::optional(client(*token)) : std::nullopt);
    executor.run_until_idle();
  }
  void close() {
    sender.reset();
    executor.run_until_idle();
  }
  // The "event socket reconnect" lines as "failures delay".
  std::vector<std::string> reconnects() const {
    std::vector<std::string> out;
    for (const auto& event : capture.events()) {
      if (event.message != "event socket reconnect") continue;
      out.push_back(event.field("failures")->value + " " + event.field("delay")->value);
    }
    return out;
  }

  kq_log::Capture capture;
  ManualClock clock;
  // Order matters in these members: the executor needs the clock built first, and start_time needs
  // the executor. start_time is fixed once per fixture, whereas a scripted service counts its
  // openings from its own creation.
  Executor executor{clock};
  kq_runtime::clock::SteadyTime start_time = executor.now();
  std::optional<ScriptedService> service;
  std::optional<kq_runtime::channel::Sender<std::optional<ServiceClient>>> sender;
  std::vector<std::string> seen;
  bool finished = false;
};

using Strings = std::vector<std::string>;

TEST(ListenerPause, GrowsWithFailuresAndResetsAfterAHealthyConnection) {
  struct Case {
    uint32_t failures;
    Outcome outcome;
    Pause pause;
  };
  // Each row is the failure count so far, an outcome (seconds open, message seen, broken) and the
  // resulting count and delay. The delay doubles from 30 s and is capped, so the fifth failure
  // gives 300 rather than 480. Ten seconds open or one message resets to a count of 0 and 1 s,
  // nine seconds do not, and a broken connection counts as a failure regardless of both. The count
  // stops at its maximum instead of wrapping to 0.
  const Case cases[] = {
      {0, {0, false}, {1, 30}},
      {1, {9, false}, {2, 60}},
      {2, {0, false}, {3, 120}},
      {3, {0, false}, {4, 240}},
      {4, {0, false}, {5, 300}},
      {11, {0, false}, {12, 300}},
      {4'294'967'295u, {0, false}, {4'294'967'295u, 300}},
      {7, {10, false}, {0, 1}},
      {7, {0, true}, {0, 1}},
      {0, {3600, true}, {0, 1}},
      {0, {3600, true, true}, {1, 30}},
      {2, {0, false, true}, {3, 120}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(events::pause_after(c.failures, c.outcome), c.pause)
        << c.failures << " " << c.outcome.open_seconds << " " << c.outcome.message << " "
        << c.outcome.broken;
  }
}

TEST_F(ListenerTest, OneConnectionOutlivesTheArgumentsItWasGiven) {
  service.emplace(
      executor,
      std::vector<Script>{Script{
          std::nullopt, 1s, {{2s, ServerEvent::Changed{{ChangeKind::Sync}}}}, Duration(3s)}});
  // Every argument is a temporary that is gone before the task first resumes.
  Task<Outcome> connection = events::listen(
      client("t"), [this](const ListenerEvent& event) { seen.push_back(name(event)); },
      service->connector());
  bool done = false;
  Outcome outcome;
  // The lambda captures nothing and takes everything as parameters, because the closure is gone
  // after this statement while the coroutine runs on; captures would dangle.
  task::spawn(executor, [](Task<Outcome> connection, Outcome& outcome, bool& done) -> Task<void> {
    outcome = co_await std::move(connection);
    done = true;
  }(std::move(connection), outcome, done));
  executor.advance(10s);
  ASSERT_TRUE(done);
  // The open time starts when the opening is complete: opened at 1 s, event at 3 s, end at 6 s,
  // hence 5 seconds and not 6.
  EXPECT_EQ(outcome, (Outcome{5, true}));
  EXPECT_EQ(seen, (Strings{"Connected", "Changed[Sync]"}));
  EXPECT_EQ(service->openings(), Strings{"0 t"});
}

TEST_F(ListenerTest, ConnectionsThatCloseAtOnceBackOffUpToFiveMinutes) {
  start({kClosesAtOnce});
  send("a");
  executor.advance(1100s);
  // Each time is the previous one plus its pause: 0+30, 30+60, 90+120, 210+240, then steps of 300.
  // The next would be 1350, beyond the 1100 s played.
  EXPECT_EQ(service->openings(),
            (Strings{"0 a", "30 a", "90 a", "210 a", "450 a", "750 a", "1050 a"}));
  // Seven pauses for seven openings, since the pause after the opening at 1050 is logged when it
  // begins.
  EXPECT_EQ(reconnects(), (Strings{"1 30", "2 60", "3 120", "4 240", "5 300", "6 300", "7 300"}));
  Strings expected;
  for (const std::string& opening : service->openings()) {
    const std::string at = opening.substr(0, opening.find(' '));
    expected.push_back(at + " Connected");
    expected.push_back(at + " Ended");
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(ListenerTest, AMessageOrTenSecondsOpenMakeTheNextPauseOneSecond) {
  const Script ping_then_close{std::nullopt, {}, {{0s, ServerEvent::Ping{}}}, Duration::zero()};
  const Script open_ten_seconds{std::nullopt, {}, {}, 10s};
  const Script open_almost_ten{std::nullopt, {}, {}, 9900ms};
  start({ping_then_close, ping_then_close, open_ten_seconds, open_almost_ten, kStaysOpen});
  send("a");
  executor.advance(100s);
  // The pings lead to openings at 1 and 2. The third connection lasts from 2 to 12, so the next
  // opens at 13; that one ends at 22.9, just short of ten seconds, and the full 30 s pause leads
  // to 52.9.
  EXPECT_EQ(service->openings(), (Strings{"0 a", "1 a", "2 a", "13 a", "52.9 a"}));
  EXPECT_EQ(reconnects(), (Strings{"0 1", "0 1", "0 1", "1 30"}));
}

TEST_F(ListenerTest, ChangesReachTheCallbackInOrderAndEveryMessageCounts) {
  const Script messages{std::nullopt,
                        {},
                        {{1s, ServerEvent::Changed{{ChangeKind::Sync, ChangeKind::TimeAccount}}},
                         {1s, ServerEvent::Ping{}},
                         {1s, ServerEvent::Changed{{}}},
                         {1s, ServerEvent::Unknown{}}},
                        1s};
  start({messages, kStaysOpen});
  send("a");
  executor.advance(6s);
  // The ping at 2 s and the unknown event at 4 s do not reach the callback, but a change with an
  // empty list does. The stream ends at 5 s, and the 1 s pause gives the reconnect at 6 s.
  EXPECT_EQ(seen, (Strings{"0 Connected", "1 Changed[Sync, TimeAccount]", "3 Changed[]", "5 Ended",
                           "6 Connected"}));
  Strings lines;
  for (const auto& event : capture.events()) {
    // Filtering by target keeps log lines of other components out of the exact comparison.
    if (event.target == events::kTarget) lines.push_back(event.line);
  }
  EXPECT_EQ(lines, (Strings{
                       "INFO kq_desktop_client::events: event socket connected",
                       "DEBUG kq_desktop_client::events: service announced changes "
                       "kinds=[Sync, TimeAccount]",
                       "DEBUG kq_desktop_client::events: service announced changes kinds=[]",
                       "INFO kq_desktop_client::events: event socket closed",
                       "DEBUG kq_desktop_client::events: event socket reconnect failures=0 "
                       "delay=1",
                       "INFO kq_desktop_client::events: event socket connected",
                   }));
}

TEST_F(ListenerTest, RejectedOpeningIsLoggedEndedAndRetried) {
  start({Script{ClientError::Unauthorized{}, {}, {}, {}}});
  send("a");
  executor.advance(95s);
  // A failed opening still reports Ended, without a Connected before it, so a callback must not
  // rely on the two coming in pairs.
  EXPECT_EQ(seen, (Strings{"0 Ended", "30 Ended", "90 Ended"}));
  EXPECT_TRUE(
      capture.contains("DEBUG kq_desktop_client::events: event socket unavailable "
                       "error=the service rejected the device token"));
  EXPECT_FALSE(capture.contains("event socket connected"));
  EXPECT_EQ(reconnects(), (Strings{"1 30", "2 60", "3 120"}));
}

TEST_F(ListenerTest, NewClientDuringAPauseConnectsAtOnceWithTheCountReset) {
  start({kClosesAtOnce});
  send("a");
  executor.advance(300s);  // openings at 0, 30, 90, 210; pausing 240 s since 210
  send("b");
  executor.advance(30s);
  // The pause begun at 210 would have lasted until 450, yet "b" opens at 300. Its first failure
  // waits 30 s again, which shows that the count of 4 was dropped.
  EXPECT_EQ(service->openings(), (Strings{"0 a", "30 a", "90 a", "210 a", "300 b", "330 b"}));
  EXPECT_EQ(reconnects(), (Strings{"1 30", "2 60", "3 120", "4 240", "1 30", "2 60"}));
}

TEST_F(ListenerTest, SameClientAgainCutsAHealthyConnectionShortWithoutAPause) {
  start({kStaysOpen});
  send("a");
  executor.advance(50s);
  // The arrival of a value triggers the reconnect; the listener does not skip a client because its
  // token is unchanged.
  send("a");
  executor.advance(10s);
  EXPECT_EQ(seen, (Strings{"0 Connected", "50 Ended", "50 Connected"}));
  EXPECT_EQ(service->openings(), (Strings{"0 a", "50 a"}));
  // One live stream means the old one was dropped when it was replaced, not left open beside the
  // new one.
  EXPECT_EQ(service->live(), 1);
  EXPECT_TRUE(reconnects().empty());
  // That line belongs to a stream that ended by itself, not to one the listener dropped.
  EXPECT_FALSE(capture.contains("event socket closed"));
}

TEST_F(ListenerTest, NewClientDuringAnOpeningEndsItBeforeItOpens) {
  start({Script{std::nullopt, 5s, {}, {}}, kStaysOpen});
  send("a");
  executor.advance(2s);
  send("b");
  executor.advance(10s);
  // The opening needed 5 s and was abandoned after 2, so the first client gets Ended without
  // Connected, and the second connects in the same instant.
  EXPECT_EQ(seen, (Strings{"2 Ended", "2 Connected"}));
  EXPECT_EQ(service->openings(), (Strings{"0 a", "2 b"}));
}

TEST_F(ListenerTest, NoClientDropsTheConnectionAndWaits) {
  start({kStaysOpen});
  send("a");
  executor.advance(5s);
  send(std::nullopt);
  executor.advance(1000s);
  EXPECT_EQ(seen, (Strings{"0 Connected", "5 Ended"}));
  EXPECT_EQ(service->openings().size(), 1u);
  EXPECT_EQ(service->live(), 0);
  EXPECT_FALSE(finished);
  close();
  EXPECT_TRUE(finished);
  // The connection was already reported as ended when the client was withdrawn, so closing the
  // channel must not report it again.
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ListenerTest, ClosedChannelEndsTheListenerFromEveryState) {
  {
    SCOPED_TRACE("waiting for a first client");
    start({kStaysOpen});
    close();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(seen.empty());
  }
  {
    SCOPED_TRACE("connected");
    finished = false;
    // `seen` needs no clearing here, since the first block left it empty, and the clock still
    // stands at 0.
    start({kStaysOpen});
    send("a");
    executor.advance(5s);
    close();
    EXPECT_TRUE(finished);
    EXPECT_EQ(seen, (Strings{"0 Connected", "5 Ended"}));
    EXPECT_EQ(service->live(), 0);
  }
  {
    SCOPED_TRACE("pausing");
    seen.clear();
    finished = false;
    start({kClosesAtOnce});
    send("a");
    executor.advance(5s);
    close();
    EXPECT_TRUE(finished);
    // The clock is shared by the blocks and was moved by 5 s in the previous one, so this
    // listener's events carry 5, not 0.
    EXPECT_EQ(seen, (Strings{"5 Connected", "5 Ended"}));
    // Runs well past the 30 s pause that was cut short, so a reconnect still pending would show up
    // as a second opening.
    executor.advance(100s);
    EXPECT_EQ(service->openings().size(), 1u);
  }
}

TEST_F(ListenerTest, ValuesQueuedTogetherAreActedUponInOrder) {
  start({kStaysOpen});
  // The four values are queued before the listener runs again. Only the end of the record is
  // checked: an earlier connection has ended and the last client is the one connected.
  sender->send(client("a"));
  sender->send(client("b"));
  sender->send(std::nullopt);
  sender->send(client("c"));
  executor.run_until_idle();
  executor.advance(1s);
  EXPECT_EQ(service->openings().back(), "0 c");
  EXPECT_EQ(seen.back(), "0 Connected");
  EXPECT_EQ(seen[seen.size() - 2], "0 Ended");
}

// The listener with the real event socket against the fake service: the callback closes the
// channel when the first connection is over, which ends the listener.
TEST(ListenerOverTheSocket, ReportsTheServicesChangesAndFailures) {
  struct Case {
    const char* name;
    kq_testing::SocketScript script;
    Strings seen;
    const char* logged;
  };
  // In the first case the text that is not JSON causes no callback and does not end the
  // connection; the close step after it does, and is logged as an ordinary close.
  const Case cases[] = {
      {"changes, then a close",
       {kq_testing::SocketScript::Handshake::Accept,
        0,
        {kq_testing::SocketStep::text(R"({"type":"changed","kinds":["sync"]})"),
         kq_testing::SocketStep::text("not json"), kq_testing::SocketStep::close()}},
       {"Connected", "Changed[Sync]", "Ended"},
       "INFO kq_desktop_client::events: event socket closed"},
      {"token rejected",
       {kq_testing::SocketScript::Handshake::Reject, 401, {}},
       {"Ended"},
       "DEBUG kq_desktop_client::events: event socket unavailable error=the service rejected the "
       "device token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kq_log::Capture capture;
    kq_testing::FakeService service;
    service.on_socket(c.script);
    Executor executor;
    auto [tx, rx] = kq_runtime::channel::channel<std::optional<ServiceClient>>();
    std::optional<kq_runtime::channel::Sender<std::optional<ServiceClient>>> sender(std::move(tx));
    auto made = ServiceClient::create(service.base_url(), "tok");
    ASSERT_TRUE(made.ok());
    sender->send(std::move(made).value());
    Strings seen;
    // Without the reset the listener would pause and reconnect, and block_on would run into its
    // limit of 20 s.
    auto on_event = [&](const ListenerEvent& event) {
      seen.push_back(name(event));
      if (std::holds_alternative<ListenerEvent::Ended>(event)) sender.reset();
    };
    kq_testing::block_on(
        executor,
        [](events::Clients clients, events::OnEvent on_event) -> Task<bool> {
          co_await events::run(std::move(clients), std::move(on_event));
          co_return true;
        }(std::move(rx), on_event),
        20s);
    EXPECT_EQ(seen, c.seen);
    EXPECT_TRUE(capture.contains(c.logged));
  }
}

// A service that sends a good message and then a frame that breaks the protocol, and then
// neither sends nor closes anything. The listener runs on a manual clock, which the socket's
// silence limit of an hour counts on too: only the broken frame can end the connection, and the
// pause it chose is seen by moving the clock by hand.
TEST(ListenerOverTheSocket, ABrokenFrameEndsTheConnectionAtOnceAndCountsAsAFailure) {
  kq_log::Capture capture;
  kq_testing::FakeService service;
  // The length is passed explicitly because the second byte is zero, which would otherwise end the
  // string after one byte.
  service.on_socket({kq_testing::SocketScript::Handshake::Accept,
                     0,
                     {kq_testing::SocketStep::text(R"({"type":"changed","kinds":["sync"]})"),
                      kq_testing::SocketStep::raw(std::string("\x83\x00", 2))}});
  ManualClock clock;
  Executor executor{clock};
  const auto start = executor.now();
  auto [tx, rx] = kq_runtime::channel::channel<std::optional<ServiceClient>>();
  std::optional<kq_runtime::channel::Sender<std::optional<ServiceClient>>> sender(std::move(tx));
  auto made = ServiceClient::create(service.base_url(), "tok");
  ASSERT_TRUE(made.ok());
  sender->send(std::move(made).value());
  Strings openings;
  events::Connector real = events::socket_connector({20s, 1h, &clock});
  // Wraps the real connector to note when each opening is asked for, which makes the length of the
  // pause visible.
  events::Connector connect = [&](ServiceClient c) {
    openings.push_back(seconds(executor.now() - start));
    return real(std::move(c));
  };
  Strings seen;
  auto on_event = [&](const ListenerEvent& event) {
    seen.push_back(name(event));
    // Stops the executor but leaves the channel open, so the listener stays alive in its pause and
    // can be resumed by advancing the clock.
    if (std::holds_alternative<ListenerEvent::Ended>(event)) executor.stop();
  };
  bool finished = false;
  task::spawn(executor,
              [](events::Clients clients, events::OnEvent on_event, events::Connector connect,
                 bool& finished) -> Task<void> {
                co_await events::run(std::move(clients), std::move(on_event), std::move(connect));
                finished = true;
              }(std::move(rx), on_event, connect, finished));

  // Time does not pass by itself here: `run` returns when the connection has ended, or when the
  // fence on the real clock stops it.
  std::promise<void> ended;
  std::thread fence([&executor, done = ended.get_future()] {
    if (done.wait_for(20s) == std::future_status::timeout) executor.stop();
  });
  executor.run();
  // Must come before the join: it releases the waiting thread at once, which would otherwise sit
  // out its 20 s. The join in turn ensures the thread no longer uses the executor when the test
  // goes on.
  ended.set_value();
  fence.join();
  EXPECT_EQ(seen, (Strings{"Connected", "Changed[Sync]", "Ended"}));
  EXPECT_TRUE(
      capture.contains("DEBUG kq_service_client::events: event socket failed "
                       "error=The WebSocket frame contained an illegal opcode"));
  EXPECT_TRUE(capture.contains(
      "DEBUG kq_desktop_client::events: event socket reconnect failures=1 delay=30"));

  // A message had arrived, which would normally shorten the pause to 1 s. No opening after 29 s
  // and one after 30 s shows that the broken frame took precedence.
  executor.advance(29s);
  EXPECT_EQ(openings, Strings{"0"});
  executor.advance(1s);
  EXPECT_EQ(openings, (Strings{"0", "30"}));
  sender.reset();
  executor.run_until_idle();
  EXPECT_TRUE(finished);
}

TEST(ListenerOverTheSocket, ClosingTheChannelDuringAnOpeningDropsItSafely) {
  kq_testing::FakeService service;
  service.on_socket({kq_testing::SocketScript::Handshake::Silent, 0, {}});
  Executor executor;
  auto [tx, rx] = kq_runtime::channel::channel<std::optional<ServiceClient>>();
  std::optional<kq_runtime::channel::Sender<std::optional<ServiceClient>>> sender(std::move(tx));
  auto made = ServiceClient::create(service.base_url(), "tok");
  ASSERT_TRUE(made.ok());
  sender->send(std::move(made).value());
  Strings seen;
  // The sender and the service come in as reference parameters and must outlive the task; both are
  // locals of the test.
  auto closer = [](auto& sender, kq_testing::FakeService& service) -> Task<void> {
    // Once the service has the opening request, the listener waits for the handshake's answer.
    auto arrived = co_await kq_runtime::blocking::spawn_blocking(
        [&service] { return service.wait_for_requests(1, 10s); });
    EXPECT_TRUE(arrived.ok() && *arrived);
    sender.reset();
  };
  task::spawn(executor, closer(sender, service));
  kq_testing::block_on(
      executor,
      [](events::Clients clients, events::OnEvent on_event) -> Task<bool> {
        co_await events::run(std::move(clients), std::move(on_event));
        co_return true;
      }(std::move(rx), [&](const ListenerEvent& event) { seen.push_back(name(event)); }),
      20s);
  // The handshake is not answered, so Ended without Connected shows that the opening itself was
  // cut off.
  EXPECT_EQ(seen, Strings{"Ended"});
}

}  // namespace
