// Placing the window under the status item: the arithmetic as a table.
#include <gtest/gtest.h>
#include <kq_menubar/actions/window.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kq_menubar::actions::window {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const std::vector<MonitorArea> kOne{{0, 0, 1280, 800}};
const std::vector<MonitorArea> kOneHiDpi{{0, 0, 2560, 1600}};
// A second monitor right of the main one, taller and with its top edge level with it.
const std::vector<MonitorArea> kTwo{{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};

struct PlaceCase {
  const char* name;
  Point click;
  double scale;
  std::vector<MonitorArea> monitors;
  std::optional<Point> expected;  // in the port's coordinates: logical points, y upward
};

TEST(Placement, PutsTheWindowUnderTheClickInsideItsMonitor) {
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
    const std::optional<Point> got = place_under(c.click, Screen{c.scale, 800, c.monitors});
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->x, c.expected->x);
    EXPECT_DOUBLE_EQ(got->y, c.expected->y);
  }
}

TEST(Placement, CentresOnTheMainDisplay) {
  EXPECT_EQ(centred(Screen{1, 800, kTwo}), (Point{450, 680}));
  EXPECT_EQ(centred(Screen{2, 800, kOneHiDpi}), (Point{450, 680}));
  // A display smaller than the window: its top-left corner.
  const std::vector<MonitorArea> small{{0, 0, 300, 400}};
  EXPECT_EQ(centred(Screen{kNaN, 800, small}), (Point{0, 800}));
  EXPECT_EQ(centred(Screen{1, 800, {}}), (Point{0, 800}));
}

}  // namespace
}  // namespace kq_menubar::actions::window
