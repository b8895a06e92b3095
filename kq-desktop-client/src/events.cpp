/*
 * Keeps a connection to the service's event socket going and turns what arrives into callbacks.
 * run owns the loop: it takes a client from a channel, races listen against the next channel
 * value, then waits for the pause that pause_after works out from the outcome. listen opens a
 * source through the connector, reads it to its end and reports how the connection went. A new
 * channel value restarts the cycle with no failures counted, and a closed channel ends it.
 */
#include <kq_desktop_client/events.h>
#include <kq_log/log.h>
#include <kq_runtime/executor.h>
#include <kq_service_client/events.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <functional>
#include <limits>
#include <utility>

namespace kq_desktop_client::events {

namespace task = kq_runtime::task;
namespace channel = kq_runtime::channel;
using task::Task;

namespace {

constexpr uint64_t kHealthySeconds = 10;
constexpr uint64_t kFirstFailurePause = 30;
constexpr uint64_t kLongestPause = 300;

// Adapts the socket's stream to EventSource, so that listen depends only on the interface and
// works with whatever source a Connector supplies.
class SocketSource final : public EventSource {
 public:
  explicit SocketSource(kq_service_client::events::EventStream stream)
      : stream_(std::move(stream)) {}
  Task<std::optional<ServerEvent>> next() override { return stream_.next(); }
  bool broken() const override { return stream_.broken(); }

 private:
  kq_service_client::events::EventStream stream_;
};

Task<Opened> open_socket(ServiceClient client, kq_service_client::events::Limits limits) {
  auto opened = co_await kq_service_client::events::open(std::move(client), limits);
  if (!opened.ok()) co_return kq_core::Err(std::move(opened).error());
  co_return std::unique_ptr<EventSource>(std::make_unique<SocketSource>(std::move(opened).value()));
}

// The next channel value, or none once the channel is closed (a value may itself hold none).
// Raced inside `run`, whose frame owns `clients` and outlives it.
Task<std::optional<std::optional<ServiceClient>>> next_value(Clients& clients) {
  co_return co_await clients.recv();
}

// Must be called from code running on an executor; the assertion stops a debug build otherwise.
kq_runtime::executor::Executor& executor() {
  auto* ex = kq_runtime::executor::Executor::current();
  assert(ex != nullptr);
  return *ex;
}

}  // namespace

Connector socket_connector(kq_service_client::events::Limits limits) {
  // The limits are captured by value, since the connector is used long after this call has
  // returned.
  return [limits](ServiceClient client) { return open_socket(std::move(client), limits); };
}

// A connection that was not broken and either lasted 10 seconds or brought a message clears the
// count and is retried after 1 second. Otherwise the pause doubles with each failure: 30, 60, 120
// and 240 seconds, then 300, because the fifth would be 480.
Pause pause_after(uint32_t failures, const Outcome& outcome) {
  if (!outcome.broken && (outcome.open_seconds >= kHealthySeconds || outcome.message))
    return {0, 1};
  // Stops at the largest value instead of wrapping to 0, which would make the subtraction below
  // wrap as well.
  if (failures < std::numeric_limits<uint32_t>::max()) ++failures;
  // Capping the shift at 10 keeps it valid for any count; the pause has reached its limit well
  // before that.
  const uint32_t doublings = std::min<uint32_t>(failures - 1, 10);
  return {failures, std::min(kFirstFailurePause << doublings, kLongestPause)};
}

Task<Outcome> listen(ServiceClient client, OnEvent on_event, Connector connect) {
  Opened opened = co_await connect(client);
  if (!opened.ok()) {
    KQ_LOG_DEBUG(kTarget, "event socket unavailable",
                 kq_log::display("error", opened.error().display()));
    co_return Outcome{};
  }
  std::unique_ptr<EventSource> source = std::move(opened).value();
  const auto since = executor().now();
  KQ_LOG_INFO(kTarget, "event socket connected");
  // Sent only once a source is open, whereas run sends Ended after a failed attempt too, so Ended
  // can arrive without a Connected before it.
  on_event(ListenerEvent::Connected{});
  bool message = false;
  while (std::optional<ServerEvent> event = co_await source->next()) {
    // Any event counts as a message here, even one that is not Changed and so reaches no callback.
    message = true;
    if (auto* changed = std::get_if<ServerEvent::Changed>(&*event)) {
      KQ_LOG_DEBUG(kTarget, "service announced changes",
                   kq_log::display("kinds", kq_core::proto::events::debug(changed->kinds)));
      on_event(ListenerEvent::Changed{changed->kinds});
    }
  }
  KQ_LOG_INFO(kTarget, "event socket closed");
  // A negative span would turn into a huge unsigned number of seconds below and pass for a healthy
  // connection, so it is raised to zero.
  const auto open_for = std::max(executor().now() - since, kq_runtime::clock::Duration::zero());
  // Has to be read before the reset, which destroys the source.
  const bool broken = source->broken();
  source.reset();
  co_return Outcome{
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(open_for).count()),
      message, broken};
}

Task<void> run(Clients clients, OnEvent on_event, Connector connect) {
  std::optional<ServiceClient> current;
  uint32_t failures = 0;
  for (;;) {
    // A value that holds no client means there is nothing to connect to, so the loop waits for the
    // next one.
    while (!current) {
      std::optional<std::optional<ServiceClient>> value = co_await clients.recv();
      if (!value) co_return;
      current = std::move(*value);
      failures = 0;
    }

    // A channel value cuts the connection short: the loser of the race is dropped on the spot.
    // The connection forwards to this frame's callback, which outlives it: `race` destroys the
    // loser before it returns.
    auto first = co_await task::race(listen(*current, OnEvent(std::ref(on_event)), connect),
                                     next_value(clients));
    on_event(ListenerEvent::Ended{});
    // Index 1 is next_value, the second task given to the race.
    if (first.index() == 1) {
      std::optional<std::optional<ServiceClient>>& value = std::get<1>(first);
      if (!value) co_return;
      current = std::move(*value);
      failures = 0;
      continue;
    }

    const Pause pause = pause_after(failures, std::get<0>(first));
    failures = pause.failures;
    KQ_LOG_DEBUG(kTarget, "event socket reconnect", kq_log::number("failures", failures),
                 kq_log::number("delay", pause.seconds));
    // Waits out the pause but wakes early for a channel value. On a timeout neither branch below
    // applies, so the same client is tried again with its failure count kept.
    auto woken =
        co_await clients.recv_until(executor().now() + std::chrono::seconds(pause.seconds));
    if (std::holds_alternative<channel::Closed>(woken)) co_return;
    if (auto* value = std::get_if<0>(&woken)) {
      current = std::move(*value);
      failures = 0;
    }
  }
}

}  // namespace kq_desktop_client::events
