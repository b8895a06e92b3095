// Showing, placing and hiding the window: the placement arithmetic as a table, then show, toggle
// and open-booking through the dispatcher's context on a recording window and on the GTK window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <kq_log/capture.h>
#include <kq_menubar/actions/window.h>
#include <kq_platform/window_linux.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions_rig.h"

namespace kq_menubar::actions::window {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const std::vector<MonitorArea> kOne{{0, 0, 1280, 800}};
// The same 1280 x 800 points as kOne when the scale is 2, since monitor areas are in device
// pixels.
const std::vector<MonitorArea> kOneHiDpi{{0, 0, 2560, 1600}};
// A second monitor right of the main one, taller and with its top edge level with it.
const std::vector<MonitorArea> kTwo{{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};

struct PlaceCase {
  const char* name;
  // In device pixels with y downward, unlike the result; dividing by the scale gives points.
  Point click;
  double scale;
  std::vector<MonitorArea> monitors;
  std::optional<Point> expected;  // in the port's coordinates: logical points, y upward
};

TEST(Placement, PutsTheWindowUnderTheClickInsideItsMonitor) {
  // The window is 380 x 560 points, centred on the click in x with its top at the click in y, then
  // clamped to the monitor. Ordinary row: 1000 - 190 = 810, and 800 - 24 = 776 once y points
  // upward. Right edge: 1270 - 190 = 1080 is cut to 1280 - 380 = 900. At scale 1.5 the click
  // rounds to 1000, 25 and half the width is 285 pixels, which leaves 715 / 1.5. On a monitor
  // smaller than the window, the left and top edges win.
  const PlaceCase cases[] = {
      {"ordinary", {1000, 24}, 1, kOne, Point{810, 776}},
      {"scale 2 near the left edge", {100, 24}, 2, kOneHiDpi, Point{0, 788}},
      {"left edge", {50, 24}, 1, kOne, Point{0, 776}},
      {"right edge", {1270, 24}, 1, kOne, Point{900, 776}},
      {"bottom edge (a panel at the bottom)", {640, 790}, 1, kOne, Point{450, 560}},
      {"halves round away from zero",
       {1000.25, 24.5},
       1.5,
       {{0, 0, 1920, 1200}},
       Point{715 / 1.5, 800 - 25 / 1.5}},
      {"second monitor, its left edge", {1300, 30}, 1, kTwo, Point{1280, 770}},
      {"second monitor, its right edge", {3190, 30}, 1, kTwo, Point{2820, 770}},
      {"scale 0 counts as 1", {1000, 24}, 0, kOne, Point{810, 776}},
      {"negative scale counts as 1", {1000, 24}, -2, kOne, Point{810, 776}},
      {"NaN scale counts as 1", {1000, 24}, kNaN, kOne, Point{810, 776}},
      {"infinite scale counts as 1", {1000, 24}, kInf, kOne, Point{810, 776}},
      {"click right of every monitor", {5000, 24}, 1, kOne, Point{900, 776}},
      {"click above and left of every monitor", {-100, -50}, 1, kOne, Point{0, 800}},
      {"click far beyond the integer range", {1e300, 1e300}, 1, kOne, Point{900, 560}},
      {"monitor smaller than the window", {150, 10}, 1, {{0, 0, 300, 400}}, Point{0, 800}},
      {"unusable monitors are skipped",
       {1000, 24},
       1,
       {{kNaN, 0, 1, 1}, {0, 0, 0, 800}, kOne[0]},
       Point{810, 776}},
      {"no monitor known", {1000, 24}, 1, {}, Point{810, 776}},
      {"NaN click stays put", {kNaN, 24}, 1, kOne, std::nullopt},
      {"infinite click stays put", {1000, -kInf}, 1, kOne, std::nullopt},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 800 is the main display's height in points, used to turn y upward. It stays 800 in the scale
    // 2 row, whose monitor is 1600 pixels high.
    const std::optional<Point> got = place_under(c.click, Screen{c.scale, 800, c.monitors});
    // Ends the test on a mismatch, so that an empty expected is not dereferenced below.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    // Allows a few units in the last place, since values such as 715 / 1.5 have no exact binary
    // form.
    EXPECT_DOUBLE_EQ(got->x, c.expected->x);
    EXPECT_DOUBLE_EQ(got->y, c.expected->y);
  }
}

TEST(Placement, CentresOnTheMainDisplay) {
  // (1280 - 380) / 2 = 450, and the gap above, (800 - 560) / 2 = 120, gives 800 - 120 = 680. The
  // second monitor of kTwo has no influence.
  EXPECT_EQ(centred(Screen{1, 800, kTwo}), (Point{450, 680}));
  EXPECT_EQ(centred(Screen{2, 800, kOneHiDpi}), (Point{450, 680}));
  // A display smaller than the window: its top-left corner.
  const std::vector<MonitorArea> small{{0, 0, 300, 400}};
  EXPECT_EQ(centred(Screen{kNaN, 800, small}), (Point{0, 800}));
  // Without a monitor the result is the corner, whereas place_under still goes by the click.
  EXPECT_EQ(centred(Screen{1, 800, {}}), (Point{0, 800}));
}

using testing::ActionsRig;
using namespace std::chrono_literals;

// Matches whole entries, so a recorded move counts only with the same coordinates. The cast makes
// the signed result comparable with unsigned literals.
size_t count(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

TEST(WindowShow, ShowsTheTabTakesTheFocusAndAsksForAPoll) {
  ActionsRig rig;
  kq_log::Capture log;
  rig.ctx.show(state::kTabSettings);
  rig.executor.run_until_idle();
  EXPECT_EQ(rig.window->calls(), (std::vector<std::string>{"show", "request_focus"}));
  EXPECT_TRUE(rig.window->key());
  EXPECT_EQ(rig.shared.tab.peek(), state::kTabSettings);
  EXPECT_TRUE(rig.shared.window_open.peek());
  // polls() returns what was queued since the previous call, which is why the second show below
  // again yields a single Now.
  EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
  EXPECT_TRUE(log.contains("INFO kq_menubar::actions: window shown visible=true focused=true"));

  // Shown already: the tab switches, and it is logged and polled again.
  rig.ctx.show(state::kTabActivity);
  EXPECT_EQ(rig.shared.tab.peek(), state::kTabActivity);
  EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
  // Well past the 80 ms re-check, which must not ask again once the focus was given.
  rig.executor.advance(1s);
  EXPECT_FALSE(log.contains("asking again"));
}

TEST(WindowShow, AsksForTheFocusOnceMoreWhenItWasNotGiven) {
  ActionsRig rig;
  kq_log::Capture log;
  rig.window->refuse_focus(true);
  rig.ctx.show(state::kTabOverview);
  // The re-check is due 80 ms after show: nothing yet at 79 ms, the second request one millisecond
  // later.
  rig.executor.advance(79ms);
  EXPECT_EQ(count(rig.window->calls(), "request_focus"), 1u);
  rig.executor.advance(1ms);
  EXPECT_EQ(count(rig.window->calls(), "request_focus"), 2u);
  EXPECT_TRUE(
      log.contains("INFO kq_menubar::actions: window not focused after show; asking again"));
  rig.executor.advance(10s);
  EXPECT_EQ(count(rig.window->calls(), "request_focus"), 2u) << "one re-check per show";
}

TEST(WindowToggle, PlacesUnderTheClickThenHidesOnTheNextClick) {
  ActionsRig rig;
  kq_log::Capture log;
  // A tab other than the overview, so that the reset by the toggle can be seen.
  rig.shared.tab.set(state::kTabSettings);
  rig.handle(Action::ToggleWindowAt{1000, 24});
  EXPECT_EQ(rig.window->calls(),
            (std::vector<std::string>{"show", "request_focus", "move 810,776"}));
  EXPECT_EQ(rig.shared.tab.peek(), state::kTabOverview);
  EXPECT_TRUE(rig.shared.window_open.peek());
  EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});

  log.clear();
  rig.handle(Action::ToggleWindowAt{1000, 24});
  EXPECT_FALSE(rig.window->visible());
  EXPECT_FALSE(rig.shared.window_open.peek());
  EXPECT_EQ(rig.window->calls().back(), "hide");
  EXPECT_EQ(rig.polls(), std::vector<PollCmd>{});
  EXPECT_TRUE(log.events().empty());
}

TEST(WindowToggle, AClickAfterAFocusLossHideShowsAgain) {
  ActionsRig rig;
  rig.handle(Action::ToggleWindowAt{1000, 24});
  // The focus handler hides the window; `window_open` catches up only with the clock.
  rig.window->set_key(false);
  // Hiding the window directly leaves window_open true. The toggle has to go by the window's real
  // visibility; going by window_open, the next click would hide instead of show.
  rig.window->hide();
  ASSERT_TRUE(rig.shared.window_open.peek());
  rig.handle(Action::ToggleWindowAt{400, 24});
  EXPECT_TRUE(rig.window->visible());
  EXPECT_EQ(rig.window->top_left(), (Point{210, 776}));
}

TEST(WindowToggle, AClickPointThatIsNoPointCentresOnceThenLeavesThePlace) {
  ActionsRig rig;
  // place_under gives no point for NaN. A window not placed before is then centred, while one
  // placed earlier keeps its position, as the infinite click further down shows.
  rig.handle(Action::ToggleWindowAt{std::nan(""), 24});
  EXPECT_EQ(rig.window->top_left(), (Point{450, 680}));
  rig.handle(Action::ToggleWindowAt{1000, 24});  // hides
  rig.handle(Action::ToggleWindowAt{1000, 24});
  EXPECT_EQ(rig.window->top_left(), (Point{810, 776}));
  rig.handle(Action::ToggleWindowAt{1000, 24});  // hides
  // Counts all calls recorded so far, not just moves.
  const size_t moves = rig.window->calls().size();
  rig.handle(Action::ToggleWindowAt{1000, kInf});
  EXPECT_TRUE(rig.window->visible());
  EXPECT_EQ(rig.window->top_left(), (Point{810, 776}));
  EXPECT_EQ(rig.window->calls().size(), moves + 2) << "show and focus, no move";
}

// The GTK window under the test's virtual display (1280 x 800, no window manager): the click
// coordinates the status item reports, the placement and the port's conversion agree.
TEST(WindowToggle, TheRealWindowLandsInsideTheScreenUnderTheClick) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  ActionsRig rig;
  auto gtk = std::make_shared<kq_platform::window_linux::GtkWindowPort>(
      kq_platform::window::WindowSettings{"Hourvane", 380, 560}, nullptr);
  // A context of its own, because the rig's works on the recording window. Queue, shared state and
  // launcher are still the rig's.
  Ctx ctx{rig.poll_queue.first, gtk, rig.shared, rig.launcher};
  rig.run(ctx.handle(Action::ToggleWindowAt{1270, 24}));  // near the right edge
  int x = -1;
  int y = -1;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // The move takes effect only as GTK events are processed, so the loop pumps them until the
  // origin matches or ten real seconds pass. The iteration does not block, which keeps the
  // deadline effective, and the GdkWindow is null until the widget is realized.
  while (!(x == 900 && y == 24) && std::chrono::steady_clock::now() < give_up) {
    g_main_context_iteration(nullptr, FALSE);
    GdkWindow* shown = gtk_widget_get_window(gtk->widget());
    if (shown != nullptr) gdk_window_get_origin(shown, &x, &y);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(x, 900);
  // GDK counts y downward, so the port's 776 comes back as 800 - 776 = 24.
  EXPECT_EQ(y, 24);
  rig.run(ctx.handle(Action::ToggleWindowAt{1270, 24}));
  EXPECT_FALSE(gtk->visible());
}

TEST(WindowOpenBooking, LeavesTheChoiceAndShowsTheBookingTab) {
  ActionsRig rig;
  // A key with markup characters and without the usual five parts; it has to reach book_choice
  // unchanged.
  const BookChoice choice = BookChoice::Ticket{kq_core::ids::TicketKey("a|<b>&c")};
  rig.handle(Action::OpenBooking{choice});
  EXPECT_EQ(rig.shared.book_choice.peek(), choice);
  EXPECT_EQ(rig.shared.tab.peek(), state::kTabBook);
  EXPECT_TRUE(rig.window->visible());
  EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
}

}  // namespace
}  // namespace kq_menubar::actions::window
