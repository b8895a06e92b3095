#include <kq_menubar/events.h>
#include <kq_menubar/state.h>
#include <kq_runtime/executor.h>

#include <optional>
#include <utility>

namespace kq_menubar::events {

namespace {

using kq_desktop_client::events::ListenerEvent;
using kq_runtime::task::Task;
using kq_service_client::client::ServiceClient;
using ClientSender = kq_runtime::channel::Sender<std::optional<ServiceClient>>;

// One value for the listener per command, in arrival order; commands are not merged. Ends when
// the event-socket queue closes, and with it the listener's channel.
// `done` is dropped with the frame: it tells `run` that this part has ended.
Task<void> command_loop(Receiver commands, state::Shared shared, ClientSender clients,
                        [[maybe_unused]] kq_runtime::channel::Sender<bool> done) {
  for (;;) {
    const std::optional<EventsCmd> command = co_await commands.recv();
    if (!command) break;
    clients.send(shared.client());
  }
}

// Drops the command loop when `run` goes first (its frame destroyed before the end).
struct StopOnExit {
  explicit StopOnExit(kq_runtime::task::Spawned spawned) : loop(std::move(spawned)) {}
  StopOnExit(const StopOnExit&) = delete;
  StopOnExit& operator=(const StopOnExit&) = delete;
  ~StopOnExit() { loop.cancel(); }
  kq_runtime::task::Spawned loop;
};

}  // namespace

ConnectionKey connection_key(const kq_desktop_client::settings::Settings& settings,
                             const std::optional<std::string>& token) {
  return ConnectionKey{std::string(settings.base_url()), token};
}

void reconnect_on_change(const state::Shared& shared, Sender commands) {
  const kq_runtime::reactive::Memo<ConnectionKey> key(
      [shared] { return connection_key(shared.settings.get(), shared.token.get()); });
  kq_runtime::reactive::create_effect([key, commands = std::move(commands)] {
    key.get();
    commands.send(EventsCmd::Reconnect);
  });
}

Task<void> run(Receiver commands, state::Shared shared, poll::Sender poll,
               kq_desktop_client::events::Connector connect) {
  auto [clients_tx, clients_rx] = kq_runtime::channel::channel<std::optional<ServiceClient>>();
  auto [done_tx, done_rx] = kq_runtime::channel::channel<bool>();
  const StopOnExit stop{kq_runtime::task::spawn(
      *kq_runtime::executor::Executor::current(),
      command_loop(std::move(commands), shared, std::move(clients_tx), std::move(done_tx)))};

  kq_desktop_client::events::OnEvent on_event = [shared, poll](const ListenerEvent& event) {
    if (std::holds_alternative<ListenerEvent::Connected>(event)) {
      shared.live.set(true);
      poll.send(PollCmd::Now);
    } else if (std::holds_alternative<ListenerEvent::Changed>(event)) {
      // Whatever changed, one poll brings the state document and the activity feed.
      poll.send(PollCmd::Now);
    } else if (shared.live.peek()) {
      shared.live.set(false);
    }
  };
  co_await kq_desktop_client::events::run(std::move(clients_rx), std::move(on_event),
                                          std::move(connect));
  co_await done_rx.recv();
}

}  // namespace kq_menubar::events
