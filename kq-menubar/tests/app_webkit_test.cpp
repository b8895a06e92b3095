// The root component in the real WebKitGTK view and GTK window, as the launch builds them, on the
// real clock against the fake service: what a user sees and clicks. Runs under with-desktop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/app.h>
#include <kq_menubar/ui/startup.h>
#include <kq_menubar/ui/tray_hooks.h>
#include <kq_menubar/window.h>
#include <kq_platform/executor_source.h>
#include <kq_platform/fake_status_item.h>
#include <kq_platform/window_linux.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_testing/fake_service.h>
#include <kq_testing/stateful.h>
#include <kq_web/render.h>
#include <kq_web/web_host_webkit.h>
#include <kq_web_testing/webkit_page.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "child.h"

namespace kq_menubar::testing {
namespace {

using namespace std::chrono_literals;
namespace rx = kq_runtime::reactive;

using kq_web::webkit_page::run_until;

class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    host_.emplace();
    window_ = std::make_shared<kq_platform::window_linux::GtkWindowPort>(
        kq_platform::window::WindowSettings{"Hourvane", 380, 560}, host_->widget());
    renderer_.emplace(runtime_, *host_);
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
    host_.reset();
  }

  // The value of a script in the page; empty when it failed.
  std::string eval(const std::string& script) {
    std::optional<std::optional<std::string>> got;
    host_->evaluate(script, [&](std::optional<std::string> v) { got = std::move(v); });
    EXPECT_TRUE(run_until([&] { return got.has_value(); })) << script;
    return got && *got ? **got : std::string();
  }
  bool page_shows(const std::function<bool(const std::string&)>& test) {
    std::string text;
    const bool ok = run_until([&] {
      text = eval("document.body.innerText");
      return test(text);
    });
    EXPECT_TRUE(ok) << text;
    return ok;
  }

  TempDir dir_;
  kq_testing::FakeService service_;
  kq_testing::StatefulService state_{service_, kq_testing::StatefulService::fixture_state()};
  kq_runtime::executor::Executor executor_;
  kq_platform::executor_source::ExecutorSource source_{executor_};
  rx::Runtime runtime_{executor_};
  std::optional<kq_web::web_host::WebKitHost> host_;
  std::shared_ptr<kq_platform::window_linux::GtkWindowPort> window_;
  std::optional<kq_web::render::Renderer> renderer_;
  std::optional<Shared> shared_;
};

TEST_F(AppWindow, ShowsTheShellWithLiveDataTicksAndPushesNothingWhileHidden) {
  ASSERT_TRUE(shared_);
  window_->show();
  ASSERT_TRUE(run_until([&] { return host_->loaded(); }));
  page_shows([](const std::string& text) {
    return text.find("Overview") != std::string::npos &&
           text.find("Activity") != std::string::npos && text.find("Settings") != std::string::npos;
  });

  // The fixture's working time runs: its time moves with the clock.
  static const std::regex running(R"(\d+:\d\d:\d\d)");
  std::smatch m;
  std::string first;
  ASSERT_TRUE(page_shows([&](const std::string& text) {
    if (!std::regex_search(text, m, running)) return false;
    first = m.str();
    return true;
  }));
  page_shows([&](const std::string& text) {
    return std::regex_search(text, m, running) && m.str() != first;
  });

  // A click in the page switches the tab; a click on the notice dismisses it.
  eval("document.querySelectorAll('header button')[2].click()");
  EXPECT_TRUE(run_until([&] { return shared_->tab.peek() == 2; }));
  EXPECT_TRUE(run_until([&] {
    return eval("document.querySelectorAll('header button')[2].className")
               .find("border-blue-600") != std::string::npos;
  }));
  shared_->notice.set(kq_desktop_client::notice::Notice{"<i>saved</i>", false});
  page_shows(
      [](const std::string& text) { return text.find("<i>saved</i>") != std::string::npos; });
  eval("document.querySelector('[title=\"Dismiss\"]').click()");
  EXPECT_TRUE(run_until([&] { return !shared_->notice.peek(); }));

  // Hidden: the clock ticks on, nothing reaches the page until the window shows again.
  shared_->tab.set(0);  // the running time is on the overview
  run_until([&] { return eval("document.body.innerText").find(":") != std::string::npos; });
  window_->hide();
  const uint64_t sequence = host_->applied_sequence();
  const auto until = std::chrono::steady_clock::now() + 2500ms;
  run_until([&] { return std::chrono::steady_clock::now() > until; }, 5s);
  EXPECT_EQ(host_->applied_sequence(), sequence);
  window_->show();
  EXPECT_TRUE(run_until([&] { return host_->applied_sequence() > sequence; }));
}

}  // namespace
}  // namespace kq_menubar::testing
