// The root component in the real WebKitGTK view and GTK window, as the launch builds them, on the
// real clock against the stateful fake service (its token in the token file): what a user sees
// and clicks. For tests that run under with-desktop.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <kq_menubar/launch.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/app.h>
#include <kq_menubar/ui/startup.h>
#include <kq_menubar/window.h>
#include <kq_platform/executor_source.h>
#include <kq_platform/window_linux.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_testing/fake_service.h>
#include <kq_testing/stateful.h>
#include <kq_web/render.h>
#include <kq_web/web_host_webkit.h>
#include <kq_web_testing/webkit_page.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "child.h"

namespace kq_menubar::testing {

// Hands each rendering on to the real host and counts it: what the renderer pushed, whether the
// host then sends it to the page or keeps it.
class CountingHost final : public kq_web::web_host::WebHost {
 public:
  explicit CountingHost(kq_web::web_host::WebHost& host) : host_(host) {}
  void push(kq_web::web_host::Rendering rendering) override {
    ++pushes;
    host_.push(std::move(rendering));
  }
  void set_event_handler(kq_web::web_host::EventHandler handler) override {
    host_.set_event_handler(std::move(handler));
  }
  size_t pushes = 0;

 private:
  kq_web::web_host::WebHost& host_;
};

class AppWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    host_.emplace();
    window_ = std::make_shared<kq_platform::window_linux::GtkWindowPort>(
        kq_platform::window::WindowSettings{"Hourvane", 380, 560}, host_->widget());
    counting_.emplace(*host_);
    renderer_.emplace(runtime_, *counting_);
    window_->set_visibility_handler([this](bool visible) { renderer_->set_visible(visible); });

    kq_desktop_client::settings::Settings settings;
    settings.service_url = service_.base_url();
    std::string token_name = "token-";
    for (char c : service_.base_url())
      token_name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    write_file(dir_ / token_name, "demo-device-token");
    runtime_.root().provide(
        Startup{kq_desktop_client::settings::SettingsStore::create(dir_.path()).value(), settings,
                std::nullopt, kq_desktop_client::keychain::TokenSource::Keychain, kq_i18n::Lang::En,
                false});
    runtime_.root().provide(Window(window_));
    runtime_.root().provide(launch::status_notifier_item());
    runtime_.root().provide(
        ui::startup::Secrets{std::make_shared<kq_desktop_client::secret::FakeSecretBackend>()});
    runtime_.root().provide(
        ui::AppObserver{[this](const Shared& s, const poll::Sender&, const actions::Sender&) {
          shared_.emplace(s);
        }});
    renderer_->mount(ui::App);
  }
  void TearDown() override {
    renderer_.reset();
    window_.reset();
    counting_.reset();
    host_.reset();
  }

  // The value of a script in the page; empty when it failed.
  std::string eval(const std::string& script) {
    std::optional<std::optional<std::string>> got;
    host_->evaluate(script, [&](std::optional<std::string> v) { got = std::move(v); });
    EXPECT_TRUE(kq_web::webkit_page::run_until([&] { return got.has_value(); })) << script;
    return got && *got ? **got : std::string();
  }

  TempDir dir_;
  kq_testing::FakeService service_;
  kq_testing::StatefulService state_{service_, kq_testing::StatefulService::fixture_state()};
  kq_runtime::executor::Executor executor_;
  kq_platform::executor_source::ExecutorSource source_{executor_};
  kq_runtime::reactive::Runtime runtime_{executor_};
  std::optional<kq_web::web_host::WebKitHost> host_;
  std::optional<CountingHost> counting_;
  std::shared_ptr<kq_platform::window_linux::GtkWindowPort> window_;
  std::optional<kq_web::render::Renderer> renderer_;
  std::optional<Shared> shared_;
};

}  // namespace kq_menubar::testing
