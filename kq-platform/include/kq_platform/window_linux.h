// GtkWindowPort: the WindowPort on GTK 3 (X11; under Wayland run with GDK_BACKEND=x11, since only
// X11 lets a window place itself).
//
// Lives on the GTK main thread. Owns the GtkWindow, created hidden with the given content widget
// (the web view) inside. The content sits in a scrolled window without scroll bars whose minimum
// content size is the window size: a window that cannot be resized would otherwise take the web
// view's natural height, that of the page. Focus changes come from the window's "is-active" state,
// close requests from "delete-event" (the window hides instead of closing), changes of visibility
// from its "visible" property.
#pragma once

#include <kq_platform/window.h>

typedef struct _GtkWidget GtkWidget;

namespace kq_platform::window_linux {

using window::EventHandler;
using window::Point;
using window::WindowSettings;

class GtkWindowPort final : public window::WindowPort {
 public:
  // GTK must be initialised. `content` may be null (an empty window, until `set_content`).
  GtkWindowPort(const WindowSettings& settings, GtkWidget* content);
  ~GtkWindowPort() override;
  GtkWindowPort(const GtkWindowPort&) = delete;
  GtkWindowPort& operator=(const GtkWindowPort&) = delete;

  void show() override;
  void hide() override;
  bool visible() const override;
  bool key() const override;
  bool minimised() const override;
  void request_focus() override;
  double backing_scale_factor() const override;
  double main_display_height() const override;
  std::vector<window::MonitorArea> monitors() const override;
  void move_top_left(Point top_left) override;
  void set_event_handler(EventHandler handler) override;
  void set_visibility_handler(window::VisibilityHandler handler) override;

  // Puts `content` in the window in place of the content before it (handed back to its owner
  // undestroyed), also while the window is shown. Null leaves the window empty.
  void set_content(GtkWidget* content);

  // The GtkWindow.
  GtkWidget* widget() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace kq_platform::window_linux
