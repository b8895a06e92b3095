// The tabs in the real WebKitGTK view under a virtual display: the whole window against the
// stateful fake service (a timer started from the overview, a duration typed and booked with real
// key presses and clicks), and single tabs whose actions are recorded (the activity's forge links,
// the settings form's fields and buttons). Runs under with-desktop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/activity.h>
#include <kq_menubar/ui/app.h>
#include <kq_menubar/ui/settings_form.h>
#include <kq_platform/executor_source.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_testing/fake_service.h>
#include <kq_testing/stateful.h>
#include <kq_web/render.h>
#include <kq_web/web_host_webkit.h>
#include <kq_web_testing/webkit_page.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_window.h"
#include "tabs.h"

namespace kq_menubar::testing {
namespace {

using namespace std::chrono_literals;
namespace rx = kq_runtime::reactive;
using kq_web::webkit_page::run_until;

const std::string kBilling = "gitlab|https://gitlab.example.com|platform/billing|issue|1423";

// The value of a script in the page, as text; empty when it failed.
std::string eval_in(kq_web::web_host::WebKitHost& host, const std::string& script) {
  std::optional<std::optional<std::string>> got;
  host.evaluate(script, [&](std::optional<std::string> v) { got = std::move(v); });
  EXPECT_TRUE(run_until([&] { return got.has_value(); })) << script;
  return got && *got ? **got : std::string();
}

bool page_has(kq_web::web_host::WebKitHost& host, const std::string& script) {
  return run_until([&] { return eval_in(host, script) == "true"; });
}

// Real input through XTest: a click at the centre of the element `selector`.
void xtest_click(kq_web::web_host::WebKitHost& host, const std::string& selector) {
  kq_web::webkit_page::real_click(host, selector);
}

void xtest_keys(const std::string& args) {
  const std::string cmd = "xdotool " + args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The window as the launch builds it, shown and loaded.
class WindowFlows : public AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shared_);
    window_->show();
    ASSERT_TRUE(run_until([&] { return host_->loaded(); }));
  }
  std::optional<kq_testing::Recorded> request(const std::string& method, const std::string& path) {
    std::optional<kq_testing::Recorded> found;
    run_until([&] {
      for (const auto& r : service_.requests()) {
        if (r.method == method && r.path == path) found = r;
      }
      return found.has_value();
    });
    return found;
  }
};

// A real click leaves the button focused; it must still draw what the new rendering says.
TEST_F(WindowFlows, OverviewPlayStartsTheTicketsTimerAtTheService) {
  const std::string toggle = "[data-key=\"" + kBilling + "\"] .kq-toggle";
  ASSERT_TRUE(page_has(*host_, "!!document.querySelector('" + toggle + "')"));
  const std::string drawn =
      "{ const b = document.querySelector('" + toggle +
      "'); [b.title, b.textContent, document.activeElement === b].join('|') }";
  ASSERT_EQ(eval_in(*host_, drawn), "Start timer|\u25B6\uFE0E|false");
  kq_web::webkit_page::real_click(*host_, toggle);
  const auto started = request("POST", "/api/v1/timers/start");
  ASSERT_TRUE(started);
  EXPECT_NE(started->body.find(kBilling), std::string::npos) << started->body;
  EXPECT_TRUE(page_has(*host_, "document.querySelector('[data-key=\"" + kBilling +
                                   "\"]').dataset.running === 'true'"));
  EXPECT_TRUE(run_until([&] { return eval_in(*host_, drawn) == "Stop timer|\u25A0|true"; }))
      << eval_in(*host_, drawn);
}

TEST_F(WindowFlows, BookingTypedWithRealKeysIsPreviewedAndBooked) {
  ASSERT_TRUE(page_has(*host_, "!!document.querySelector('[data-key]')"));  // the state is in
  eval_in(*host_, "document.querySelectorAll('header button')[1].click()");
  ASSERT_TRUE(page_has(*host_, "!!document.querySelector('form input')"));
  xtest_click(*host_, "form input");
  ASSERT_TRUE(page_has(*host_, "document.activeElement === document.querySelector('form input')"));
  xtest_keys("type --delay 30 '1d 15m'");
  // The fixture's day is 450 minutes: 7:30 and 15 minutes.
  EXPECT_TRUE(page_has(*host_, "document.querySelector('form p').innerText.startsWith('7:45 on')"))
      << eval_in(*host_, "document.querySelector('form p').innerText");
  EXPECT_TRUE(page_has(*host_, "!document.querySelector('form button').disabled"));
  xtest_keys("key Return");
  const auto booked = request("POST", "/api/v1/entries");
  ASSERT_TRUE(booked);
  EXPECT_NE(booked->body.find("\"text\":\"1d 15m\""), std::string::npos) << booked->body;
  // A booking that the service took shows the overview again.
  EXPECT_TRUE(page_has(
      *host_, "!document.querySelector('form') && !!document.querySelector('[data-key]')"));
  EXPECT_EQ(eval_in(*host_, "location.href"), "kq://app/index.html");
}

TEST_F(WindowFlows, ABookingThatFailedKeepsWhatWasTyped) {
  service_.enqueue("POST", "/api/v1/entries", kq_testing::Answer::empty(503));
  ASSERT_TRUE(page_has(*host_, "!!document.querySelector('[data-key]')"));
  eval_in(*host_, "document.querySelectorAll('header button')[1].click()");
  ASSERT_TRUE(page_has(*host_, "!!document.querySelector('form input')"));
  xtest_click(*host_, "form input");
  ASSERT_TRUE(page_has(*host_, "document.activeElement === document.querySelector('form input')"));
  xtest_keys("type --delay 30 '2h'");
  ASSERT_TRUE(page_has(*host_, "!document.querySelector('form button').disabled"));
  xtest_keys("key Return");
  ASSERT_TRUE(request("POST", "/api/v1/entries"));
  ASSERT_TRUE(page_has(*host_, "document.body.innerText.includes('Booking failed')"))
      << eval_in(*host_, "document.body.innerText");
  EXPECT_EQ(eval_in(*host_, "document.querySelector('form input').value"), "2h");
  EXPECT_TRUE(page_has(*host_, "!document.querySelector('form button').disabled"));
}

// The message bar is a button after the header's: Tab reaches it, and Enter or Space (the
// keyboard's presses of a button) dismisses the notice.
TEST_F(WindowFlows, TheNoticeIsReachedWithTabAndDismissedWithEnterOrSpace) {
  ASSERT_TRUE(page_has(*host_, "!!document.querySelector('[data-key]')"));
  // A real click on the current tab: the window has the keyboard from then on.
  xtest_click(*host_, "header button");
  ASSERT_TRUE(
      page_has(*host_, "document.activeElement === document.querySelector('header button')"));
  const std::string bar = "document.querySelector('header + button')";
  const std::string close = "document.querySelector('header button[title]')";
  for (const char* key : {"Return", "space"}) {
    SCOPED_TRACE(key);
    shared_->notice.set(kq_desktop_client::notice::Notice{"Start timer failed: down", true});
    ASSERT_TRUE(page_has(*host_, "!!" + bar + " && " + bar + ".title === 'Dismiss'"));
    eval_in(*host_, close + ".focus()");
    ASSERT_TRUE(page_has(*host_, "document.activeElement === " + close));
    xtest_keys("key Tab");
    ASSERT_TRUE(page_has(*host_, "document.activeElement === " + bar))
        << eval_in(*host_, "document.activeElement.outerHTML");
    xtest_keys(std::string("key ") + key);
    EXPECT_TRUE(run_until([&] { return !shared_->notice.peek(); }));
    EXPECT_TRUE(page_has(*host_, "!" + bar));
  }
}

// One tab alone in the real view with the queues recorded.
class TabFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(page_.problem().empty()) << page_.problem();
    shared_ = Shared::create(startup_for("https://time.example"));
    shared_.token.set("device-token");
    auto& root = runtime_.root();
    root.provide(shared_);
    root.provide(shared_.lang);
    root.provide(actions_.first);
    root.provide(polls_.first);
    root.provide(ui::LiveSummary{});
  }
  void mount(kq_web::html::NodePtr (*tab)(const kq_web::component::NoProps&)) {
    renderer_.mount(tab);
    renderer_.set_visible(true);
  }
  std::optional<Action> next_action() {
    std::optional<Action> got;
    run_until([&] { return (got = actions_.second.try_recv()).has_value(); });
    return got;
  }

  kq_web::webkit_page::WebKitPage page_;
  kq_runtime::executor::Executor executor_;
  kq_platform::executor_source::ExecutorSource source_{executor_};
  rx::Runtime runtime_{executor_};
  kq_web::render::Renderer renderer_{runtime_, page_.host()};
  Shared shared_;
  std::pair<actions::Sender, actions::Receiver> actions_ = kq_runtime::channel::channel<Action>();
  std::pair<poll::Sender, poll::Receiver> polls_ = kq_runtime::channel::channel<PollCmd>();
};

TEST_F(TabFlows, ActivityLinkOpensTheTicketThroughTheQueueAndThePageStays) {
  mount(ui::activity::Activity);
  shared_.activity.set(state::ActivityFeed(kq_testing::StatefulService::fixture_activity()));
  ASSERT_TRUE(page_has(page_.host(), "document.querySelectorAll('.kq-activity-row').length === 6"));
  eval_in(page_.host(), "document.querySelector('.kq-activity-forge').click()");
  const auto action = next_action();
  ASSERT_TRUE(action);
  EXPECT_EQ(
      *action,
      Action{Action::OpenUrl{"https://gitlab.example.com/platform/billing/-/merge_requests/587"}});
  EXPECT_EQ(eval_in(page_.host(), "location.href"), "kq://app/index.html");
}

TEST_F(TabFlows, SettingsTypedIntoTheFieldsAreSavedAndTested) {
  mount(ui::settings_form::SettingsForm);
  ASSERT_TRUE(page_has(page_.host(), "document.querySelectorAll('input').length === 3"));
  // Typing a value the form refuses disables Save in the page.
  const auto type = [&](int input, const std::string& text) {
    eval_in(page_.host(), "(() => { const el = document.querySelectorAll('input')[" +
                              std::to_string(input) + "]; el.focus(); el.value = '" + text +
                              "'; el.dispatchEvent(new Event('input', {bubbles: true})); })()");
  };
  type(1, "5");
  EXPECT_TRUE(page_has(page_.host(), "document.querySelectorAll('button')[2].disabled"));
  type(1, "120");
  EXPECT_TRUE(page_has(page_.host(), "!document.querySelectorAll('button')[2].disabled"));
  type(0, "https://other.example");
  eval_in(page_.host(), "document.querySelectorAll('input')[2].click()");  // start at login
  ASSERT_TRUE(page_has(page_.host(), "document.querySelectorAll('input')[2].checked"));
  eval_in(page_.host(), "document.querySelectorAll('button')[2].click()");
  const auto saved = next_action();
  ASSERT_TRUE(saved);
  const auto* save = std::get_if<Action::SaveSettings>(&*saved);
  ASSERT_NE(save, nullptr) << actions::log_form(*saved);
  EXPECT_EQ(save->settings.service_url, "https://other.example");
  EXPECT_EQ(save->settings.poll_seconds, 120u);
  EXPECT_TRUE(save->settings.autostart);
  eval_in(page_.host(), "document.querySelectorAll('button')[1].click()");
  EXPECT_EQ(next_action(),
            std::optional<Action>(Action::TestConnection{"https://other.example", "device-token"}));
  // The page still shows what was typed, while Shared::settings is untouched.
  EXPECT_EQ(eval_in(page_.host(), "document.querySelectorAll('input')[1].value"), "120");
  EXPECT_EQ(shared_.settings.peek().poll_seconds, 30u);
}

}  // namespace
}  // namespace kq_menubar::testing
