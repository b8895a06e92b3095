#include <kq_menubar/actions/window.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kq_menubar::actions::window {

namespace {

// Every coordinate is kept within this magnitude before it is rounded, so that the conversion to
// a 32-bit integer is always defined, also for a monitor rectangle plus a window's width.
constexpr double kLimit = 1 << 28;

double sane_scale(double scale) {
  return std::isfinite(scale) && scale > 0 ? scale : 1;
}

bool finite(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

bool usable(const MonitorArea& m) {
  return std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.width) &&
         std::isfinite(m.height) && std::abs(m.x) < kLimit && std::abs(m.y) < kLimit &&
         m.width > 0 && m.width < kLimit && m.height > 0 && m.height < kLimit;
}

// How far `p` lies outside `m` (0 inside); finite for every finite point.
double distance(const MonitorArea& m, Point p) {
  const double dx = std::max({m.x - p.x, 0.0, p.x - (m.x + m.width)});
  const double dy = std::max({m.y - p.y, 0.0, p.y - (m.y + m.height)});
  return std::hypot(dx, dy);
}

// The monitor that holds `p`, else the nearest one; with no usable monitor an area that only the
// origin and the integer range bound.
MonitorArea area_for(Point p, std::span<const MonitorArea> monitors) {
  const MonitorArea* best = nullptr;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const MonitorArea& m : monitors) {
    if (!usable(m)) continue;
    if (p.x >= m.x && p.x < m.x + m.width && p.y >= m.y && p.y < m.y + m.height) return m;
    const double d = distance(m, p);
    if (best == nullptr || d < best_distance) {
      best_distance = d;
      best = &m;
    }
  }
  if (best != nullptr) return *best;
  return MonitorArea{0, 0, kLimit, kLimit};
}

const MonitorArea* main_monitor(std::span<const MonitorArea> monitors) {
  for (const MonitorArea& m : monitors) {
    if (usable(m)) return &m;
  }
  return nullptr;
}

// `value` moved into [start, start + size - extent]; to `start` when the extent does not fit.
double clamp_into(double value, double start, double size, double extent) {
  const double last = std::max(start, start + size - extent);
  return std::clamp(value, start, last);
}

// Whole physical pixels (halves away from zero), then the window port's coordinates.
Point to_port(double left, double top, double scale, const Screen& screen) {
  const auto left_px = static_cast<int32_t>(std::round(left));
  const auto top_px = static_cast<int32_t>(std::round(top));
  double height = screen.main_height;
  if (!std::isfinite(height) || height <= 0 || height >= kLimit) {
    const MonitorArea* main = main_monitor(screen.monitors);
    height = main != nullptr ? main->height / scale : 0;
  }
  return Point{left_px / scale, height - top_px / scale};
}

}  // namespace

std::optional<Point> place_under(Point click, const Screen& screen) {
  if (!finite(click)) return std::nullopt;
  const double scale = sane_scale(screen.scale);
  const MonitorArea area = area_for(click, screen.monitors);
  const double width = kWindowWidth * scale;
  const double height = kWindowHeight * scale;
  const double left = clamp_into(click.x - width * 0.5, area.x, area.width, width);
  const double top = clamp_into(click.y, area.y, area.height, height);
  return to_port(left, top, scale, screen);
}

Point centred(const Screen& screen) {
  const double scale = sane_scale(screen.scale);
  const MonitorArea* main = main_monitor(screen.monitors);
  if (main == nullptr) return to_port(0, 0, scale, screen);
  const double width = kWindowWidth * scale;
  const double height = kWindowHeight * scale;
  const double left = main->x + std::max(0.0, (main->width - width) * 0.5);
  const double top = main->y + std::max(0.0, (main->height - height) * 0.5);
  return to_port(left, top, scale, screen);
}

}  // namespace kq_menubar::actions::window
