// The status-item hook as the root component runs it, on a manual clock: the shared state, the
// live summary (as the root component derives it), the action queue and a fake window, with the
// status item made by a maker the test chooses.
#pragma once

#include <kq_core/wire.h>
#include <kq_gnome_wasm/summary.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/tray_hooks.h>
#include <kq_platform/fake_window.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kq_menubar::testing {

namespace rx = kq_runtime::reactive;

inline kq_core::proto::StateView state_fixture(const std::string& name) {
  std::ifstream in(std::string(KQ_FIXTURES_DIR) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream out;
  out << in.rdbuf();
  return kq_core::wire::decode<kq_core::proto::StateView>(out.str()).value();
}

inline Startup startup(kq_i18n::Lang lang) {
  Startup s{
      *kq_desktop_client::settings::SettingsStore::create(std::filesystem::path("/nonexistent")),
      {},
      std::nullopt,
      kq_desktop_client::keychain::TokenSource::Keychain,
      lang,
      false};
  return s;
}

class TrayHarness {
 public:
  explicit TrayHarness(ui::tray_hooks::StatusItemMaker maker,
                       kq_i18n::Lang lang = kq_i18n::Lang::En)
      : executor_(clock), runtime_(executor_) {
    auto [tx, rx] = kq_runtime::channel::channel<Action>();
    sender_.emplace(std::move(tx));
    receiver_.emplace(std::move(rx));
    rx::provide_context(std::move(maker));
    shared = Shared::create(startup(lang));
    live = ui::tray_hooks::SummaryMemo([s = shared] {
      const kq_core::Instant now = s.now.get();
      const auto& state = s.state.get();
      if (!state) return std::optional<kq_gnome_wasm::summary::Summary>();
      return std::optional(
          kq_gnome_wasm::summary::summarize(*state, now, kq_core::env::FixedTz(0)));
    });
    render();
  }

  // One render of the hook, then the flush that runs its effect.
  void render() {
    hooks_.begin_render();
    ui::tray_hooks::use_tray(shared, live, *sender_, window);
    hooks_.end_render();
    runtime_.flush();
  }

  void flush() { runtime_.flush(); }

  // Moves the clock and the shared current time on by `by`, as the one-second clock does.
  void tick(std::chrono::milliseconds by) {
    clock.advance(by);
    shared.now.set(state::to_instant(clock.system_now()));
    runtime_.flush();
  }

  std::vector<Action> sent() {
    std::vector<Action> out;
    while (auto action = receiver_->try_recv()) out.push_back(std::move(*action));
    return out;
  }

  kq_runtime::clock::ManualClock clock;
  std::shared_ptr<kq_platform::fake_window::FakeWindow> fake_window =
      std::make_shared<kq_platform::fake_window::FakeWindow>();
  Window window = fake_window;
  Shared shared;
  ui::tray_hooks::SummaryMemo live;

 private:
  kq_runtime::executor::Executor executor_;
  rx::Runtime runtime_;
  rx::Hooks hooks_;
  std::optional<actions::Sender> sender_;
  std::optional<actions::Receiver> receiver_;
};

}  // namespace kq_menubar::testing
