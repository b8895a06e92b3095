// One poll cycle of the program on the UI thread, with the real root component mounted as the
// program mounts it (window shown, Overview tab) on a manual clock and a host that only counts:
//   BM_PollCycle  decode a state document of 100 tracked tickets (one running) and an activity
//                 feed of 50 entries, set both, render, diff and push (goal: at most 2 ms)
//   BM_ClockTick  the one-second clock with that state: what one changed running time costs and
//                 what it pushes (goal: one small patch, not the page)
// Counters per iteration: pushes, patches, bytes of patch markup, and bytes of whole pages (made
// only for a rendering without patches, as a host whose page is up to date does).
#include <benchmark/benchmark.h>
#include <kq_core/proto.h>
#include <kq_core/wire.h>
#include <kq_desktop_client/secret.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/app.h>
#include <kq_menubar/ui/startup.h>
#include <kq_menubar/ui/tray_hooks.h>
#include <kq_menubar/window.h>
#include <kq_platform/fake_status_item.h>
#include <kq_platform/fake_window.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_web/render.h>
#include <kq_web/web_host.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

namespace {

namespace rx = kq_runtime::reactive;
using namespace std::chrono_literals;
using kq_menubar::Shared;

std::string read_fixture(const char* name) {
  std::ifstream in(std::string(KQ_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fixture's documents grown to the sizes of a busy user: 100 tracked tickets, the first
// running, and 50 activity entries. Two states that differ in one idle ticket's title, as two
// polls around a rename do.
struct Documents {
  std::array<std::string, 2> state;
  std::string activity;
};

const Documents& documents() {
  static const Documents docs = [] {
    using kq_core::proto::StateView;
    StateView state = kq_core::wire::decode<StateView>(read_fixture("state_full.json")).value();
    const auto model = state.tracked.front();
    const std::string running_key = model.key.str();
    state.tracked.clear();
    for (int i = 0; i < 100; ++i) {
      auto ticket = model;
      const std::string key =
          running_key.substr(0, running_key.rfind('|') + 1) + std::to_string(2000 + i);
      ticket.key = kq_core::ids::TicketKey(key);
      ticket.tracked.ticket = kq_core::ids::TicketKey::parse(key).value();
      if (ticket.snapshot) ticket.snapshot->data.title += " " + std::to_string(i);
      ticket.today_minutes.count = i % 90;
      if (i == 0 && state.running_working_time) {
        ticket.running = *state.running_working_time;
        ticket.running->kind = kq_core::entry::EntryKind::Task{ticket.tracked.ticket};
      } else {
        ticket.running.reset();
      }
      state.tracked.push_back(std::move(ticket));
    }
    using kq_core::activity::ActivityResponse;
    ActivityResponse feed =
        kq_core::wire::decode<ActivityResponse>(read_fixture("activity.json")).value();
    const auto events = feed.events;
    feed.events.clear();
    while (feed.events.size() < 50)
      feed.events.push_back(events[feed.events.size() % events.size()]);
    std::string first = kq_core::wire::encode(state);
    state.tracked[1].snapshot->data.title += " (renamed)";
    return Documents{{std::move(first), kq_core::wire::encode(state)}, kq_core::wire::encode(feed)};
  }();
  return docs;
}

// Counts what a page at the rendering before would receive.
class CountingHost final : public kq_web::web_host::WebHost {
 public:
  void push(kq_web::web_host::Rendering rendering) override {
    ++pushes;
    if (rendering.base == 0) page_bytes += rendering.html.str().size();
    patches += rendering.patches.size();
    for (const auto& p : rendering.patches) patch_bytes += p.html.size();
  }
  void set_event_handler(kq_web::web_host::EventHandler) override {}
  long pushes = 0;
  long patches = 0;
  size_t patch_bytes = 0;
  size_t page_bytes = 0;
};

// The root component, mounted as launch::run mounts it, but with fakes for the window, the tray
// and the secret store, and with no service URL (nothing leaves the process).
struct Program {
  Program() {
    dir = std::filesystem::temp_directory_path() /
          ("kq-poll-cycle-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    window->set_visibility_handler([this](bool visible) { renderer.set_visible(visible); });
    runtime.root().provide(
        kq_menubar::Startup{kq_desktop_client::settings::SettingsStore::create(dir).value(),
                            {},
                            std::nullopt,
                            kq_desktop_client::keychain::TokenSource::Keychain,
                            kq_i18n::Lang::En,
                            false});
    runtime.root().provide(kq_menubar::Window(window));
    runtime.root().provide(kq_menubar::ui::startup::Secrets{
        std::make_shared<kq_desktop_client::secret::FakeSecretBackend>()});
    runtime.root().provide(kq_menubar::ui::tray_hooks::StatusItemMaker{
        []() -> kq_core::Result<kq_menubar::ui::tray_hooks::StatusItem, std::string> {
          return kq_menubar::ui::tray_hooks::StatusItem(
              std::make_shared<kq_platform::fake_status_item::FakeStatusItem>());
        }});
    runtime.root().provide(kq_menubar::ui::AppObserver{
        [this](const Shared& s, const kq_menubar::poll::Sender&,
               const kq_menubar::actions::Sender&) { shared.emplace(s); }});
    renderer.mount(kq_menubar::ui::App);
    window->show();
    // The token lookup runs on the blocking pool; then the poll loop, with no service configured,
    // clears the state and waits for a command. Only after that is the state the benchmark's.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      executor.run_until_idle();
      if (std::holds_alternative<kq_desktop_client::conn::ConnectionState::NotConfigured>(
              shared->conn.peek())) {
        break;
      }
      if (std::chrono::steady_clock::now() > give_up) std::abort();
      std::this_thread::sleep_for(1ms);
    }
  }
  ~Program() { std::filesystem::remove_all(dir); }

  // One cycle as the poll loop delivers it: both documents decoded and set.
  void poll() {
    const std::string& text = documents().state[polls++ % 2];
    auto state = kq_core::wire::decode<kq_core::proto::StateView>(text);
    auto feed = kq_core::wire::decode<kq_core::activity::ActivityResponse>(documents().activity);
    shared->state.set(std::move(state).value());
    shared->activity.set(kq_menubar::state::ActivityFeed(std::move(feed).value()));
    executor.run_until_idle();
  }

  std::filesystem::path dir;
  kq_runtime::clock::ManualClock clock;
  kq_runtime::executor::Executor executor{clock};
  rx::Runtime runtime{executor};
  CountingHost host;
  kq_web::render::Renderer renderer{runtime, host};
  std::shared_ptr<kq_platform::fake_window::FakeWindow> window =
      std::make_shared<kq_platform::fake_window::FakeWindow>();
  std::optional<Shared> shared;
  uint64_t polls = 0;
};

void report(benchmark::State& s, const CountingHost& host, const CountingHost& before) {
  const auto per = [&](double v) {
    return benchmark::Counter(v / static_cast<double>(s.iterations()));
  };
  s.counters["pushes"] = per(static_cast<double>(host.pushes - before.pushes));
  s.counters["patches"] = per(static_cast<double>(host.patches - before.patches));
  s.counters["patch_bytes"] = per(static_cast<double>(host.patch_bytes - before.patch_bytes));
  s.counters["page_bytes"] = per(static_cast<double>(host.page_bytes - before.page_bytes));
}

void BM_PollCycle(benchmark::State& s) {
  Program program;
  program.poll();
  const CountingHost before = program.host;
  for (auto _ : s) program.poll();
  report(s, program.host, before);
}
BENCHMARK(BM_PollCycle)->Unit(benchmark::kMicrosecond);

void BM_ClockTick(benchmark::State& s) {
  Program program;
  program.poll();
  const CountingHost before = program.host;
  for (auto _ : s) program.executor.advance(1s);
  report(s, program.host, before);
}
BENCHMARK(BM_ClockTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
