#include <gtk/gtk.h>
#include <kq_log/log.h>
#include <kq_platform/window_linux.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cmath>

namespace kq_platform::window_linux {

namespace {

constexpr std::string_view kTarget = "kq_platform::window_linux";

// The main display: the primary monitor, else the first one.
GdkRectangle main_display(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  GdkRectangle area{0, 0, 0, 0};
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
  return area;
}

}  // namespace

struct GtkWindowPort::Impl {
  GtkWidget* window = nullptr;
  GtkWidget* frame = nullptr;
  GtkWidget* content = nullptr;
  EventHandler handler;
  window::VisibilityHandler visibility_handler;
  bool active = false;
  bool shown = false;
  bool iconified = false;

  void emit(window::WindowEvent event) {
    if (!handler) return;
    EventHandler copy = handler;
    copy(event);
  }

  static void on_active(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const bool active = gtk_window_is_active(GTK_WINDOW(self->window));
    if (active == self->active) return;
    // A pop-up of the window's own (a list's choices) takes the keyboard while it is open; the
    // user has not left the window. Whether they did is known once it closes (on_grab_notify):
    // the focus may have gone to another window meanwhile, with no further change to report it.
    GtkWidget* grab = gtk_grab_get_current();
    if (!active && grab != nullptr && gtk_widget_get_toplevel(grab) != self->window) return;
    self->active = active;
    self->emit(active ? window::WindowEvent::FocusGained : window::WindowEvent::FocusLost);
  }

  // A grab taken or given up; `was_grabbed` is true when the window is no longer shadowed by one.
  static void on_grab_notify(GtkWidget*, gboolean was_grabbed, gpointer data) {
    if (was_grabbed) on_active(nullptr, nullptr, data);
  }

  // Every show and hide, the one of a close request included.
  static void on_visible(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const bool shown = gtk_widget_get_visible(self->window);
    if (shown == self->shown) return;
    self->shown = shown;
    if (!self->visibility_handler) return;
    window::VisibilityHandler copy = self->visibility_handler;
    copy(shown);
  }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    gtk_widget_hide(widget);
    static_cast<Impl*>(data)->emit(window::WindowEvent::CloseRequested);
    return TRUE;  // never destroyed
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<Impl*>(data)->iconified =
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }
};

GtkWindowPort::GtkWindowPort(const WindowSettings& settings, GtkWidget* content) : impl_(new Impl) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl_->window = window;
  g_object_ref_sink(window);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, settings.title.c_str());
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_resizable(w, FALSE);
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_skip_pager_hint(w, TRUE);
  gtk_window_set_default_size(w, settings.width, settings.height);

  GtkWidget* frame = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(frame), GTK_POLICY_NEVER, GTK_POLICY_NEVER);
  gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(frame), settings.width);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(frame), settings.height);
  impl_->frame = frame;
  gtk_container_add(GTK_CONTAINER(window), frame);
  gtk_widget_show(frame);  // the window itself stays hidden
  set_content(content);

  g_signal_connect(window, "notify::is-active", G_CALLBACK(Impl::on_active), impl_);
  g_signal_connect(window, "grab-notify", G_CALLBACK(Impl::on_grab_notify), impl_);
  g_signal_connect(window, "notify::visible", G_CALLBACK(Impl::on_visible), impl_);
  g_signal_connect(window, "delete-event", G_CALLBACK(Impl::on_delete), impl_);
  g_signal_connect(window, "window-state-event", G_CALLBACK(Impl::on_state), impl_);
}

GtkWindowPort::~GtkWindowPort() {
  g_signal_handlers_disconnect_by_data(impl_->window, impl_);
  set_content(nullptr);
  gtk_widget_destroy(impl_->window);
  g_object_unref(impl_->window);
  delete impl_;
}

void GtkWindowPort::set_content(GtkWidget* content) {
  // The content belongs to its owner (the web host): it is held while inside, so that the window
  // can hand it back undestroyed whichever of the two goes first.
  if (impl_->content != nullptr) {
    GtkWidget* parent = gtk_widget_get_parent(impl_->content);
    if (parent != nullptr) gtk_container_remove(GTK_CONTAINER(parent), impl_->content);
    g_object_unref(impl_->content);
    impl_->content = nullptr;
  }
  // A widget that cannot scroll itself went in inside a viewport GTK made for it.
  if (GtkWidget* left = gtk_bin_get_child(GTK_BIN(impl_->frame)); left != nullptr) {
    gtk_container_remove(GTK_CONTAINER(impl_->frame), left);
  }
  if (content == nullptr) return;
  impl_->content = GTK_WIDGET(g_object_ref(content));
  gtk_container_add(GTK_CONTAINER(impl_->frame), content);
  gtk_widget_show_all(content);
}

void GtkWindowPort::show() {
  gtk_widget_show(impl_->window);
}

void GtkWindowPort::hide() {
  gtk_widget_hide(impl_->window);
}

bool GtkWindowPort::visible() const {
  return gtk_widget_get_visible(impl_->window);
}

bool GtkWindowPort::key() const {
  return gtk_window_is_active(GTK_WINDOW(impl_->window));
}

bool GtkWindowPort::minimised() const {
  return impl_->iconified;
}

void GtkWindowPort::request_focus() {
  if (!visible() || minimised()) return;
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // A present with the server's current time is not held back by focus-stealing prevention.
  GdkWindow* gdk_window = gtk_widget_get_window(impl_->window);
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    time = gdk_x11_get_server_time(gdk_window);
  }
#endif
  gtk_window_present_with_time(GTK_WINDOW(impl_->window), time);
}

double GtkWindowPort::backing_scale_factor() const {
  return gtk_widget_get_scale_factor(impl_->window);
}

double GtkWindowPort::main_display_height() const {
  return main_display(impl_->window).height;
}

std::vector<window::MonitorArea> GtkWindowPort::monitors() const {
  GdkDisplay* display = gtk_widget_get_display(impl_->window);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  std::vector<window::MonitorArea> out;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    GdkRectangle area{0, 0, 0, 0};
    gdk_monitor_get_geometry(monitor, &area);
    // GDK gives application pixels; the status item's clicks come in device pixels.
    const double scale = gdk_monitor_get_scale_factor(monitor);
    window::MonitorArea physical{area.x * scale, area.y * scale, area.width * scale,
                                 area.height * scale};
    if (monitor == primary) {
      out.insert(out.begin(), physical);
    } else {
      out.push_back(physical);
    }
  }
  return out;
}

void GtkWindowPort::move_top_left(Point top_left) {
  // Root-window coordinates, those of the status item's clicks: the primary monitor's own
  // position plays no part, only its height as the flip constant.
  const double x = top_left.x;
  const double y = main_display(impl_->window).height - top_left.y;
  if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e6 || std::abs(y) > 1e6) {
    KQ_LOG_WARN(kTarget, "window move ignored", kq_log::text("x", std::to_string(top_left.x)),
                kq_log::text("y", std::to_string(top_left.y)));
    return;
  }
  gtk_window_move(GTK_WINDOW(impl_->window), static_cast<int>(std::lround(x)),
                  static_cast<int>(std::lround(y)));
}

void GtkWindowPort::set_event_handler(EventHandler handler) {
  impl_->handler = std::move(handler);
}

void GtkWindowPort::set_visibility_handler(window::VisibilityHandler handler) {
  impl_->visibility_handler = std::move(handler);
}

GtkWidget* GtkWindowPort::widget() const {
  return impl_->window;
}

}  // namespace kq_platform::window_linux
