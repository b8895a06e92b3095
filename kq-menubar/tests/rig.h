// The application core on a manual clock: an executor and reactive runtime, the shared state
// pointed at a fake service, and a way to run the main thread's work while the network answers.
#pragma once

#include <kq_desktop_client/settings.h>
#include <kq_menubar/state.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_testing/fake_service.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace kq_menubar::testing {

inline Startup startup_for(std::string service_url, kq_i18n::Lang lang = kq_i18n::Lang::En) {
  kq_desktop_client::settings::Settings settings;
  settings.service_url = std::move(service_url);
  return Startup{
      kq_desktop_client::settings::SettingsStore::create(std::filesystem::path("/nonexistent"))
          .value(),
      std::move(settings),
      std::nullopt,
      kq_desktop_client::keychain::TokenSource::Keychain,
      lang,
      false};
}

struct Rig {
  kq_runtime::clock::ManualClock clock;
  kq_runtime::executor::Executor executor{clock};
  kq_runtime::reactive::Runtime runtime{executor};
  kq_testing::FakeService service;
  Shared shared = make_shared();

  // Requests keep the product's deadlines: the fake service always answers unless a test makes
  // it silent, and such a test shortens `shared.http.total_timeout` for that request.
  Shared make_shared() {
    Shared s = Shared::create(startup_for(service.base_url()));
    s.token.set("device-token");
    return s;
  }

  void set_poll_seconds(uint32_t seconds) {
    auto settings = shared.settings.peek();
    settings.poll_seconds = seconds;
    shared.settings.set(settings);
  }

  // Runs the main thread's work, without moving the manual clock, until `done` holds; waits in
  // real time (bounded) while the network answers.
  void settle(const std::function<bool()>& done,
              std::chrono::seconds deadline = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      executor.run_until_idle();
      if (done()) return;
      if (std::chrono::steady_clock::now() > give_up)
        throw std::runtime_error("settle: not done before the deadline");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // Seconds of manual time since the rig started.
  int64_t elapsed() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.steady_now() - start).count();
  }

 private:
  kq_runtime::clock::SteadyTime start = clock.steady_now();
};

}  // namespace kq_menubar::testing

namespace kq_desktop_client::notice {
// Readable failures in the tests.
inline void PrintTo(const Notice& notice, std::ostream* out) {
  *out << (notice.is_error ? "error: " : "info: ") << notice.text;
}
}  // namespace kq_desktop_client::notice
