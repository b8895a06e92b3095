/*
 * Runs the real ServiceClient against a StatefulService to check that its replies follow from
 * earlier calls. Each test sends client tasks through the fixture's executor, then looks at the
 * returned document or at the service's own copy of the state. The clients are created anew for
 * each call, so what carries over between calls lives in the service.
 */
#include <gtest/gtest.h>
#include <kq_service_client/client.h>
#include <kq_testing/block_on.h>
#include <kq_testing/fake_service.h>
#include <kq_testing/stateful.h>

namespace {

using kq_service_client::client::ServiceClient;
using kq_testing::FakeService;
using kq_testing::StatefulService;

class StatefulTest : public ::testing::Test {
 protected:
  template <class T>
  T run(kq_runtime::task::Task<T> task) {
    return kq_testing::block_on(executor, std::move(task));
  }
  ServiceClient client() { return ServiceClient::create(service.base_url(), "tok").value(); }

  // Members are built in this order and destroyed in reverse: the stateful service keeps a
  // reference to the FakeService, which must therefore come first.
  FakeService service;
  StatefulService stateful{service, StatefulService::fixture_state()};
  kq_runtime::executor::Executor executor;
};

TEST_F(StatefulTest, TracksStartsStopsBooksAndUntracks) {
  const kq_core::ids::TicketKey key("gitlab|https://git.example.com|team/app|issue|77");
  auto tracked = run(client().track(key));
  ASSERT_TRUE(tracked.ok()) << tracked.error();
  EXPECT_EQ(tracked->key, key);

  auto started = run(client().start_timer(key));
  ASSERT_TRUE(started.ok()) << started.error();
  bool running = false;
  for (const auto& t : started->tracked)
    if (t.key == key) running = t.running.has_value();
  EXPECT_TRUE(running);
  // Starting a ticket also starts working time if none is running.
  EXPECT_TRUE(started->running_working_time.has_value());

  // With neither a time nor an entry id, all running tickets are stopped as of now.
  auto stopped = run(client().stop_timer(std::nullopt, std::nullopt));
  ASSERT_TRUE(stopped.ok());
  for (const auto& t : stopped->tracked) EXPECT_FALSE(t.running.has_value());

  const auto before = stateful.state().working_time_today_minutes.count;
  auto booked = run(client().book(
      kq_core::proto::BookRequest{kq_core::proto::BookTargetDto::WorkingTime{}, "1h 30m", "note"}));
  ASSERT_TRUE(booked.ok()) << booked.error();
  // "1h 30m" is 90 minutes, added to the working-time total because the target is working time and
  // not a ticket.
  EXPECT_EQ(stateful.state().working_time_today_minutes.count, before + 90);

  auto refused = run(client().book(
      kq_core::proto::BookRequest{kq_core::proto::BookTargetDto::WorkingTime{}, "soon", ""}));
  ASSERT_FALSE(refused.ok());
  // The body itself is well formed, so the unreadable duration gives 422 and not 400.
  EXPECT_EQ(refused.error().as<kq_service_client::error::ClientError::Service>()->status, 422);

  ASSERT_TRUE(run(client().untrack(key)).ok());
  // The first call removed the ticket, so the second finds nothing and is answered with 404.
  auto gone = run(client().untrack(key));
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().is<kq_service_client::error::ClientError::NotFound>());
}

TEST_F(StatefulTest, ScriptedFaultsStillComeFirst) {
  // A queued answer is used once, ahead of the stateful route for the same path; the next request
  // reaches the route again.
  service.enqueue("GET", "/api/v1/state", kq_testing::Answer::api_error(503, "down", "busy"));
  EXPECT_FALSE(run(client().state()).ok());
  auto state = run(client().state());
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->tracked.size(), StatefulService::fixture_state().tracked.size());
}

TEST_F(StatefulTest, ReplacedStateAndActivityAreWhatItServesAndChangesFromThere) {
  auto document = StatefulService::fixture_state();
  document.tracked.resize(1);
  // Cleared so that the start at the end of the test has to create the entry, which the last
  // checks then find.
  document.running_working_time.reset();
  stateful.set_state(document);
  kq_core::activity::ActivityResponse feed;
  feed.devices = StatefulService::fixture_activity().devices;
  stateful.set_activity(feed);

  auto state = run(client().state());
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ(state->tracked.size(), 1u);
  EXPECT_FALSE(state->running_working_time);
  auto activity = run(client().activity(10));
  ASSERT_TRUE(activity.ok()) << activity.error();
  EXPECT_TRUE(activity->events.empty());
  EXPECT_EQ(activity->devices.size(), feed.devices.size());
  // The replaced document is the one later writes change.
  ASSERT_TRUE(run(client().start_working_time()).ok());
  EXPECT_TRUE(stateful.state().running_working_time);
  EXPECT_EQ(stateful.state().tracked.size(), 1u);
}

}  // namespace
