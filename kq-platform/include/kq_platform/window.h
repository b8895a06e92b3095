// WindowPort: the application's one window, which holds the web view.
//
// The window is created hidden and lives for the whole run; it is shown and hidden, never closed.
// It has no frame or title bar, cannot be resized, stays above other windows and has no taskbar or
// pager entry. Asking to close it (a window manager's close command) only hides it, and is
// reported.
//
// Coordinates follow the convention the placement code computes in: logical points, y upward,
// in the space in which the status item reports its clicks, so that a window placed at a reported
// point appears there; a window's top-left corner at y = H (the main display's height) touches the
// top of that space. On macOS that is the main display's space; on X11 the root window's, whose
// origin is the top-left corner of all monitors together (not that of the primary monitor).
// Implementations convert to their window system's coordinates.
//
// Implementations: window_linux.h (GTK 3 on X11) and fake_window.h (records every call, for tests).
// Every call and every event happens on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kq_platform::window {

struct WindowSettings {
  std::string title;
  // The inner size in logical points.
  int width = 380;
  int height = 560;
};

enum class WindowEvent : uint8_t { FocusGained, FocusLost, CloseRequested };

struct Point {
  double x = 0;
  double y = 0;

  bool operator==(const Point&) const = default;
};

// A monitor's rectangle in the space the status item reports its clicks in: physical pixels, y
// downward, origin at the top-left corner of all monitors together (X11: the root window's).
struct MonitorArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const MonitorArea&) const = default;
};

using EventHandler = std::function<void(WindowEvent)>;
// Told `true` when the window became visible, `false` when it became hidden.
using VisibilityHandler = std::function<void(bool visible)>;

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  // Whether the window has the keyboard focus.
  virtual bool key() const = 0;
  virtual bool minimised() const = 0;
  // Raises the window and gives it the keyboard focus, taking it from other applications. Does
  // nothing while the window is hidden or minimised.
  virtual void request_focus() = 0;
  // Physical pixels per logical point.
  virtual double backing_scale_factor() const = 0;
  // The main display's height in logical points.
  virtual double main_display_height() const = 0;
  // Every monitor, the main display first; empty when the window system names none.
  virtual std::vector<MonitorArea> monitors() const = 0;
  // Moves the window's top-left corner to `top_left` (coordinates as above).
  virtual void move_top_left(Point top_left) = 0;
  // Replaces the handler of focus changes and close requests.
  virtual void set_event_handler(EventHandler handler) = 0;
  // Replaces the handler told of each change of visibility, whatever its cause: show(), hide() or
  // a close request. It is the renderer's (a hidden window is not rendered) and stays apart from
  // the event handler, which the application replaces with its own.
  virtual void set_visibility_handler(VisibilityHandler handler) = 0;
};

}  // namespace kq_platform::window
