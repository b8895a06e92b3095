/*
 * Runs the event-socket driver on a virtual clock and checks when it opens a connection, when it
 * marks itself live and how many polls it asks for. A test sends reconnect commands into one
 * queue; the driver opens scripted sources through an injected connector and puts poll commands
 * into a second queue, which the test drains. The driver does nothing before the first command, so
 * tests call `start()` and then `reconnect()`. Two tests go without the script: one watches only
 * the commands that settings changes cause, the other uses the fake service's real socket.
 */
#include <gtest/gtest.h>
#include <kq_menubar/events.h>
#include <kq_menubar/poll.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/task.h>

#include <deque>
#include <string>
#include <vector>

#include "rig.h"

namespace {

using namespace std::chrono_literals;
using kq_core::proto::events::ChangeKind;
using kq_core::proto::events::ServerEvent;
using kq_desktop_client::events::EventSource;
using kq_desktop_client::events::Opened;
using kq_menubar::EventsCmd;
using kq_menubar::PollCmd;
using kq_runtime::clock::Duration;
using kq_runtime::task::Task;
using kq_service_client::client::ServiceClient;
using kq_service_client::error::ClientError;

// How one scripted connection goes: it fails to open, or delivers its events (each after a
// pause) and then ends after `end_after`, or stays open.
struct Script {
  // Wins over the other two fields: a refused opening creates no source, so its events and end are
  // ignored.
  bool fail = false;
  // Each pause counts from the moment the driver asks for the next event, so they add up: pauses
  // of 2s, 0s and 1s deliver at 2s, 2s and 3s after the opening.
  std::vector<std::pair<Duration, ServerEvent>> events;
  std::optional<Duration> end_after;
};

// Plays one script and counts itself in `open_` for as long as it exists. A test thus sees whether
// the driver has really destroyed a connection and not merely stopped reading it.
class ScriptedSource final : public EventSource {
 public:
  ScriptedSource(Script script, int& open) : script_(std::move(script)), open_(open) { ++open_; }
  ~ScriptedSource() override { --open_; }
  // A copy would lower the counter in its destructor without ever having raised it.
  ScriptedSource(const ScriptedSource&) = delete;
  ScriptedSource& operator=(const ScriptedSource&) = delete;

  // Delivers the scripted events in order, then an empty optional, which tells the driver that the
  // connection has ended. `event` refers into `script_` across the sleep, so the source has to
  // outlive a pending call.
  Task<std::optional<ServerEvent>> next() override {
    if (next_ < script_.events.size()) {
      auto& [after, event] = script_.events[next_++];
      co_await kq_runtime::task::sleep_for(after);
      co_return event;
    }
    // Without `end_after` the end lies a year ahead on the virtual clock, which no test reaches:
    // the connection counts as staying open.
    co_await kq_runtime::task::sleep_for(script_.end_after.value_or(Duration(24h * 365)));
    co_return std::nullopt;
  }

 private:
  Script script_;
  int& open_;
  size_t next_ = 0;
};

// The event-socket driver with a scripted connection per opening (the last script again once
// they run out); the test holds the poll queue's receiver and reads what the driver asked for.
class EventsTest : public ::testing::Test, protected kq_menubar::testing::Rig {
 protected:
  void start(std::vector<Script> scripts = {Script{}}) {
    scripts_.assign(scripts.begin(), scripts.end());
    auto [tx, rx] = kq_runtime::channel::channel<EventsCmd>();
    auto [poll_tx, poll_rx] = kq_runtime::channel::channel<PollCmd>();
    // The fixture holds the only sender. Resetting `commands` therefore closes the queue, which is
    // how a test tells the driver to end.
    commands.emplace(std::move(tx));
    polls.emplace(std::move(poll_rx));
    auto connector = [this](const ServiceClient& client) { return open(client.token()); };
    kq_runtime::task::spawn(executor, watch(kq_menubar::events::run(
                                          std::move(rx), shared, std::move(poll_tx), connector)));
    executor.run_until_idle();
  }
  // Sets the flag only after the driver has returned, so `finished` separates an ended driver from
  // one that is merely idle.
  Task<void> watch(Task<void> driver) {
    co_await std::move(driver);
    finished = true;
  }
  void reconnect() {
    commands->send(EventsCmd::Reconnect);
    executor.run_until_idle();
  }
  // The poll commands sent so far and not yet read.
  size_t take_polls() {
    // Reading empties the queue, so each call counts only the polls asked for since the call
    // before.
    size_t count = 0;
    while (auto cmd = polls->try_recv()) {
      EXPECT_EQ(*cmd, PollCmd::Now);
      ++count;
    }
    return count;
  }

  std::optional<kq_menubar::events::Sender> commands;
  std::optional<kq_menubar::poll::Receiver> polls;
  std::vector<std::string> openings;  // the token of each opening
  int open_sources = 0;
  bool finished = false;

 private:
  // Notes the opening before it looks at the script, so refused attempts are in `openings` too. A
  // script is removed only while another follows: with three scripts, the fourth opening plays the
  // third again.
  Task<Opened> open(std::string token) {
    openings.push_back(std::move(token));
    Script script = scripts_.front();
    if (scripts_.size() > 1) scripts_.pop_front();
    if (script.fail) co_return kq_core::Err(ClientError(ClientError::EventSocket{"refused"}));
    co_return std::unique_ptr<EventSource>(
        std::make_unique<ScriptedSource>(std::move(script), open_sources));
  }
  std::deque<Script> scripts_;
};

ServerEvent changed(std::vector<ChangeKind> kinds) {
  return ServerEvent::Changed{std::move(kinds)};
}

TEST_F(EventsTest, WithoutATokenNoConnectionIsTried) {
  shared.token.set(std::nullopt);
  start();
  reconnect();
  EXPECT_TRUE(openings.empty());
  EXPECT_FALSE(shared.live.peek());
  EXPECT_EQ(take_polls(), 0u);

  // The token arrives: the next command connects.
  shared.token.set("device-token");
  reconnect();
  EXPECT_EQ(openings, std::vector<std::string>{"device-token"});
  EXPECT_TRUE(shared.live.peek());
}

TEST_F(EventsTest, AConnectionIsLiveAndEveryAnnouncementAsksForExactlyOnePoll) {
  // The first two events both fall at 2s and the keep-alive at 3s. The three poll counts below are
  // one for the connection, two for the announcements, which are not merged, and none for the
  // keep-alive.
  start({Script{false,
                {{2s, changed({ChangeKind::Sync})},
                 {0s, changed({ChangeKind::Presence, ChangeKind::Other})},
                 {1s, ServerEvent::Ping{}}},
                std::nullopt}});
  reconnect();
  EXPECT_TRUE(shared.live.peek());
  EXPECT_EQ(take_polls(), 1u) << "the connection comes up";

  executor.advance(2s);
  EXPECT_EQ(take_polls(), 2u) << "two announcements in quick succession";
  executor.advance(1s);
  EXPECT_EQ(take_polls(), 0u) << "a keep-alive is no announcement";
  EXPECT_TRUE(shared.live.peek());
}

TEST_F(EventsTest, LiveIsClearedAfterEveryAttempt) {
  // A refused opening, then a connection that drops after a minute, then one that stays.
  start({Script{true, {}, std::nullopt}, Script{false, {}, 60s}, Script{}});
  // The refused opening must neither set the live flag nor ask for a poll.
  reconnect();
  EXPECT_FALSE(shared.live.peek());
  EXPECT_EQ(take_polls(), 0u);

  // The listener's own back-off brings the next attempt.
  executor.advance(30s);
  EXPECT_EQ(openings.size(), 2u);
  EXPECT_TRUE(shared.live.peek());
  EXPECT_EQ(take_polls(), 1u);
  // The second connection opened at some point within the last 30s, so its 60s are over by now
  // wherever in that span it began.
  executor.advance(60s);
  EXPECT_FALSE(shared.live.peek()) << "the connection dropped";
}

TEST_F(EventsTest, ANewClientReplacesTheOpenConnectionAtOnce) {
  start();
  reconnect();
  ASSERT_TRUE(shared.live.peek());
  EXPECT_EQ(take_polls(), 1u);

  shared.token.set("second-token");
  reconnect();
  EXPECT_EQ(openings, (std::vector<std::string>{"device-token", "second-token"}));
  // The counter would be 2 if the new connection had been opened while the old source was kept.
  EXPECT_EQ(open_sources, 1) << "the old connection is closed";
  EXPECT_TRUE(shared.live.peek());
  EXPECT_EQ(take_polls(), 1u);

  // Each command reconnects, also with the same pair: merging is the caller's business.
  reconnect();
  EXPECT_EQ(openings.size(), 3u);

  // No token any more: the connection ends and none is opened.
  shared.token.set(std::nullopt);
  reconnect();
  EXPECT_EQ(open_sources, 0);
  EXPECT_FALSE(shared.live.peek());
  EXPECT_EQ(openings.size(), 3u);
}

TEST_F(EventsTest, EndsWhenTheQueueCloses) {
  start();
  reconnect();
  ASSERT_TRUE(shared.live.peek());
  // The script in use never ends by itself here, so only the closed queue can make the driver
  // return. It has to give up its open source on the way out.
  commands.reset();
  executor.run_until_idle();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(shared.live.peek());
  EXPECT_EQ(open_sources, 0);
}

// No driver runs in this test. It holds the receiver itself and counts the commands that changes
// to settings and token bring about.
TEST_F(EventsTest, ReconnectsWhenTheUrlOrTokenChangesAndOnlyThen) {
  auto [tx, rx] = kq_runtime::channel::channel<EventsCmd>();
  kq_menubar::events::reconnect_on_change(shared, std::move(tx));
  const auto sent = [&rx] {
    size_t count = 0;
    while (rx.try_recv()) ++count;
    return count;
  };
  executor.run_until_idle();
  EXPECT_EQ(sent(), 1u) << "once at the start";

  // Replaces the settings as a whole, as a save would, and returns only the commands this change
  // caused, since `sent` has drained the earlier ones.
  const auto change = [&](auto&& edit) {
    auto settings = shared.settings.peek();
    edit(settings);
    shared.settings.set(settings);
    executor.run_until_idle();
    return sent();
  };
  EXPECT_EQ(change([](auto& s) { s.poll_seconds = 60; }), 0u);
  // Surrounding spaces and trailing slashes make a different string but the same base URL, so
  // comparing the raw setting would reconnect here for nothing.
  EXPECT_EQ(change([](auto& s) { s.service_url = "  " + s.service_url + "//  "; }), 0u)
      << "the same base URL";
  EXPECT_EQ(change([](auto& s) { s.service_url = "https://other.example.com"; }), 1u);
  // The rig already starts with this token, so the value is written again without changing.
  shared.token.set("device-token");
  executor.run_until_idle();
  EXPECT_EQ(sent(), 0u) << "the same token";
  shared.token.set("new-token");
  executor.run_until_idle();
  EXPECT_EQ(sent(), 1u);
}

TEST_F(EventsTest, AnAnnouncementOnTheRealSocketAsksForOnePoll) {
  auto [tx, rx] = kq_runtime::channel::channel<EventsCmd>();
  auto [poll_tx, poll_rx] = kq_runtime::channel::channel<PollCmd>();
  // No connector is passed, so the driver uses its default one and connects to the fake service.
  kq_runtime::task::spawn(executor,
                          kq_menubar::events::run(std::move(rx), shared, std::move(poll_tx)));
  tx.send(EventsCmd::Reconnect);
  size_t seen = 0;
  const auto polled = [&] {
    while (poll_rx.try_recv()) ++seen;
    return seen;
  };
  // Waits for both ends: the client has to count as live and the service has to hold the socket,
  // or the push below might have no one to reach.
  settle([&] { return shared.live.peek() && service.open_sockets() == 1; });
  EXPECT_EQ(polled(), 1u);
  const auto requests = service.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().header("authorization"), "Bearer device-token");

  // One message with two kinds counts as one announcement. Together with the poll for the
  // connection that makes 2, not 3.
  service.push(R"({"type":"changed","kinds":["sync","timeAccount"]})");
  // The callback asks synchronously: a second poll would be there in the same turn.
  settle([&] { return polled() >= 2; });
  // `seen` is a running total over all calls of `polled`. Waiting for "at least 2" lets a surplus
  // poll end the wait and fail here.
  EXPECT_EQ(seen, 2u);
}

}  // namespace
