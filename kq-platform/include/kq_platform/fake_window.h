// FakeWindow: a WindowPort that records what it is told and plays window events, for tests of the
// code above the port. It behaves like a window whose system grants focus at once: showing does not
// focus, request_focus does (while visible and not minimised), hiding a focused window loses the
// focus (after it is hidden), and a close request hides. Focus changes are reported to the event
// handler and changes of visibility to the visibility handler, as they happen.
#pragma once

#include <kq_platform/window.h>

#include <string>
#include <vector>

namespace kq_platform::fake_window {

using window::EventHandler;
using window::Point;
using window::WindowEvent;

class FakeWindow final : public window::WindowPort {
 public:
  explicit FakeWindow(window::WindowSettings settings = {}) : settings_(std::move(settings)) {}

  void show() override;
  void hide() override;
  bool visible() const override { return visible_; }
  bool key() const override { return key_; }
  bool minimised() const override { return minimised_; }
  void request_focus() override;
  double backing_scale_factor() const override { return scale_; }
  double main_display_height() const override { return display_height_; }
  std::vector<window::MonitorArea> monitors() const override { return monitors_; }
  void move_top_left(Point top_left) override;
  void set_event_handler(EventHandler handler) override { handler_ = std::move(handler); }
  void set_visibility_handler(window::VisibilityHandler handler) override {
    visibility_handler_ = std::move(handler);
  }

  const window::WindowSettings& settings() const { return settings_; }
  // Every call in order: "show", "hide", "request_focus", "move 190,776" (the point as given).
  const std::vector<std::string>& calls() const { return calls_; }
  // The last point given to move_top_left; (0, 0) before any.
  Point top_left() const { return top_left_; }

  void set_scale(double scale) { scale_ = scale; }
  void set_display_height(double height) { display_height_ = height; }
  void set_monitors(std::vector<window::MonitorArea> monitors) { monitors_ = std::move(monitors); }
  void set_minimised(bool minimised) { minimised_ = minimised; }
  // While refused, request_focus is recorded but the window does not get the focus.
  void refuse_focus(bool refuse) { refuse_focus_ = refuse; }
  // The window gains or loses the focus as if the user had clicked elsewhere.
  void set_key(bool key);
  // The window system asks to close the window: it hides and reports CloseRequested.
  void request_close();

 private:
  void emit(WindowEvent event);
  void set_visible(bool visible);

  window::WindowSettings settings_;
  bool visible_ = false;
  bool key_ = false;
  bool minimised_ = false;
  bool refuse_focus_ = false;
  double scale_ = 1;
  double display_height_ = 800;
  // One 1280 x 800 display, matching the default scale and height.
  std::vector<window::MonitorArea> monitors_{{0, 0, 1280, 800}};
  Point top_left_;
  std::vector<std::string> calls_;
  EventHandler handler_;
  window::VisibilityHandler visibility_handler_;
};

}  // namespace kq_platform::fake_window
