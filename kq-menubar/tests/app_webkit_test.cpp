// The root component in the real WebKitGTK view and GTK window, as the launch builds them, on the
// real clock against the fake service: what a user sees and clicks. Runs under with-desktop.
#include <gtest/gtest.h>
#include <kq_desktop_client/notice.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "app_window.h"

namespace kq_menubar::testing {
namespace {

using namespace std::chrono_literals;
using kq_web::webkit_page::run_until;

class AppWindow : public AppWindowTest {
 protected:
  // Waits until the page's text passes `test`; a failure names `what` and shows the text.
  bool page_shows(const char* what, const std::function<bool(const std::string&)>& test) {
    std::string text;
    const bool ok = run_until([&] {
      text = eval("document.body.innerText");
      return test(text);
    });
    EXPECT_TRUE(ok) << "the page never showed " << what << "; it shows:\n" << text;
    return ok;
  }
};

TEST_F(AppWindow, ShowsTheShellWithLiveDataTicksAndPushesNothingWhileHidden) {
  ASSERT_TRUE(shared_);
  window_->show();
  ASSERT_TRUE(run_until([&] { return host_->loaded(); }));
  page_shows("the tabs", [](const std::string& text) {
    return text.find("Overview") != std::string::npos &&
           text.find("Activity") != std::string::npos && text.find("Settings") != std::string::npos;
  });

  // The fixture's working time runs: its time moves with the clock.
  static const std::regex running(R"(\d+:\d\d:\d\d)");
  std::smatch m;
  std::string first;
  ASSERT_TRUE(page_shows("a running time", [&](const std::string& text) {
    if (!std::regex_search(text, m, running)) return false;
    first = m.str();
    return true;
  }));
  page_shows("the running time moving on", [&](const std::string& text) {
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
  page_shows("the notice", [](const std::string& text) {
    return text.find("<i>saved</i>") != std::string::npos;
  });
  eval("document.querySelector('[title=\"Dismiss\"]').click()");
  EXPECT_TRUE(run_until([&] { return !shared_->notice.peek(); }));

  // Hidden: the clock ticks on, the renderer pushes nothing (the host would keep a push from the
  // page by itself); shown again, the page shows the time as it is now.
  shared_->tab.set(0);  // the running time is on the overview
  ASSERT_TRUE(run_until([&] {
    return eval("document.querySelectorAll('header button')[0].className")
               .find("border-blue-600") != std::string::npos;
  }));
  // h:mm:ss in seconds.
  const auto seconds = [](const std::smatch& time) {
    int h = 0, min = 0, s = 0;
    std::sscanf(time.str().c_str(), "%d:%d:%d", &h, &min, &s);
    return (h * 60 + min) * 60 + s;
  };
  int before = 0;
  ASSERT_TRUE(page_shows("the running time before hiding", [&](const std::string& text) {
    if (!std::regex_search(text, m, running)) return false;
    before = seconds(m);
    return true;
  }));
  window_->hide();
  // Two ticks: the first one's rendering has had its turn by the time the second comes.
  const size_t pushes = counting_->pushes;
  const kq_core::Instant hidden_at = shared_->now.peek();
  ASSERT_TRUE(run_until(
      [&] { return shared_->now.peek().unix_seconds() >= hidden_at.unix_seconds() + 2; }, 30s));
  EXPECT_EQ(counting_->pushes, pushes);
  window_->show();
  EXPECT_TRUE(run_until([&] { return counting_->pushes > pushes; }));
  page_shows("a later running time once shown again", [&](const std::string& text) {
    return std::regex_search(text, m, running) && seconds(m) > before;
  });
}

}  // namespace
}  // namespace kq_menubar::testing
