/*
 * Puts a tray item and its menu on the session bus and turns what panels send back into handler
 * calls. Creation exports the object first, then asks for a bus name and watches for the watcher;
 * whichever answer comes second triggers the registration. The setters store a value in the shared
 * state and emit a change signal, after which hosts read the value back through the property
 * getter. Menu choices arrive as signals of the menu items and are matched to rows by pointer. A
 * timer compares counts of incoming calls to tell when the panels have finished reading.
 */
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <kq_log/log.h>
#include <kq_platform/status_item_linux.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace kq_platform::status_item_linux {

namespace {

constexpr std::string_view kTarget = "kq_platform::status_item_linux";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Used as the bus name and also as the interface name in the registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Bounds the work and memory for one icon: 4096 x 4096 x 4 is 67,108,864 bytes, and coordinates up
// to this side fit an int.
constexpr uint32_t kMaxIconSide = 4096;

// The item's interface as hosts expect it, with the Ayatana label extension.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <property name="XAyatanaOrderingIndex" type="u" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

// Incremented before use, so the first item of the process is number 1 and several items in one
// process get different bus names.
std::atomic<unsigned> g_item_count{0};

// How many method calls have come in on the session bus, for whichever item or menu of ours:
// counted by a filter on GDBus's worker thread, which may still run after the filter is removed,
// so it touches no item's state. The main thread notices a change at its next quiet check and
// reads the time there, from the item's clock.
std::atomic<uint64_t> g_incoming_calls{0};

GDBusMessage* note_incoming_call(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                 gpointer) {
  if (incoming != FALSE &&
      g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    // Relaxed order is enough: only the number matters, and no other data is handed between the
    // threads through it.
    g_incoming_calls.fetch_add(1, std::memory_order_relaxed);
  }
  // Handing the message back lets GDBus process it as usual; returning null would drop it.
  return message;
}

// A panel reads the item's properties and menu one call after the other right after the
// registration: settled means that no call has come in for this long since.
constexpr std::chrono::milliseconds kQuiet{100};
// The quiet period ends at a check, so it is noticed up to about one interval late.
constexpr guint kQuietCheckMs = 20;

// dbusmenu hosts read "_" as an access-key marker and "__" as a plain underscore.
std::string escape_label(std::string_view label) {
  // For example "a_b" becomes "a__b", which a host shows as "a_b" again.
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    out.push_back(c);
    if (c == '_') out.push_back('_');
  }
  return out;
}

// The element type is given because an array without children has nothing to infer it from. The
// result is floating: the caller must sink it or pass it to something that does.
GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// a(iiay) with one image: ARGB32 in network byte order, as the protocol wants it.
GVariant* pixmaps_of(const status_item::Icon& icon) {
  // Moves alpha to the front of each pixel: RGBA 10, 20, 30, 255 becomes 255, 10, 20, 30. Writing
  // single bytes gives network order on any machine.
  std::vector<uint8_t> argb(icon.rgba.size());
  for (size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    argb[i] = icon.rgba[i + 3];
    argb[i + 1] = icon.rgba[i];
    argb[i + 2] = icon.rgba[i + 1];
    argb[i + 3] = icon.rgba[i + 2];
  }
  // The bytes are copied into the variant, so the vector may go at the end of the function.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* image = g_variant_new("(ii@ay)", static_cast<gint32>(icon.width),
                                  static_cast<gint32>(icon.height), bytes);
  // The array takes over the floating image, which therefore needs no unref here.
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &image, 1);
}

// A template icon is black, shaped by its alpha. Hosts that show the pixmap rather than the
// symbolic icon draw it as it is, where it would vanish on a dark panel: its pixmap gets a light
// rim around the glyph, which keeps it visible on any panel colour.
status_item::Icon with_light_rim(const status_item::Icon& icon) {
  // The rim reaches three pixels, measured as a disc: the offset (2, 2) counts since 4 + 4 <= 9,
  // while (3, 1) does not since 9 + 1 > 9.
  constexpr int kRadius = 3;
  const int width = static_cast<int>(icon.width);
  const int height = static_cast<int>(icon.height);
  const auto alpha = [&](int x, int y) {
    // The row offset is computed in size_t, and the + 3 picks the alpha byte. There is no bounds
    // check, so callers must stay inside the image.
    return icon.rgba[(static_cast<size_t>(y) * icon.width + static_cast<size_t>(x)) * 4 + 3];
  };
  status_item::Icon out{icon.width, icon.height, std::vector<uint8_t>(icon.rgba.size())};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The strongest glyph alpha within reach of this pixel. Each pixel tests 49 offsets, about
      // 200,000 steps for a 64 x 64 icon. Neighbours outside the image are skipped, so a glyph
      // that touches the edge gets no rim beyond it.
      uint8_t rim = 0;
      for (int dy = -kRadius; dy <= kRadius; ++dy) {
        for (int dx = -kRadius; dx <= kRadius; ++dx) {
          const int nx = x + dx;
          const int ny = y + dy;
          if (dx * dx + dy * dy > kRadius * kRadius || nx < 0 || ny < 0 || nx >= width ||
              ny >= height) {
            continue;
          }
          rim = std::max(rim, alpha(nx, ny));
        }
      }
      // The glyph over a white rim ("over" compositing).
      const size_t at = (static_cast<size_t>(y) * icon.width + static_cast<size_t>(x)) * 4;
      // The white shows only where the glyph leaves room. A black pixel of alpha 128 beside an
      // opaque one has glyph 0.502 and halo 0.498, which gives an opaque grey of 127. A
      // transparent pixel near the glyph becomes opaque white. Far from it the total is 0, and the
      // division is skipped.
      const double glyph = icon.rgba[at + 3] / 255.0;
      const double halo = rim / 255.0 * (1.0 - glyph);
      const double total = glyph + halo;
      for (int c = 0; c < 3; ++c) {
        const double value = total > 0 ? (icon.rgba[at + c] * glyph + 255.0 * halo) / total : 0;
        out.rgba[at + c] = static_cast<uint8_t>(std::lround(value));
      }
      out.rgba[at + 3] = static_cast<uint8_t>(std::lround(total * 255.0));
    }
  }
  return out;
}

// One menu row as exported: the dbusmenu item (a reference of our own) and what a choice of it
// reports.
struct Row {
  // Copying a Row copies this pointer without taking another reference. Only release_rows gives
  // the reference back, so a row must end up in State::rows exactly once.
  DbusmenuMenuitem* item = nullptr;
  std::string id;
  bool separator = false;
  bool enabled = true;
};

// Accepts a null error, so that a failure reported without details can still be logged.
std::string error_text(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

}  // namespace

std::string_view display(Error error) {
  switch (error) {
    case Error::NoSessionBus:
      return "no session bus";
    case Error::ExportFailed:
      return "cannot export the status item";
  }
  return "unknown status item error";
}

// The address of this object is the user data of the bus callbacks, the timer and the menu
// signals. It must therefore stay on the heap at one place from create until its destructor has
// detached them all.
struct LinuxStatusItem::State {
  Options options;
  std::string bus_name;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  GCancellable* cancellable = nullptr;
  // In this and the other ids, 0 means not set up. The destructor tests for it, so a state left
  // half built by a failed create can be destroyed too.
  guint object_id = 0;
  guint owner_id = 0;
  guint watch_id = 0;
  // Registration needs both flags. They change independently, in whichever order the bus reports.
  bool name_owned = false;
  bool watcher_present = false;

  DbusmenuServer* menu_server = nullptr;
  DbusmenuMenuitem* menu_root = nullptr;
  // Index for index the rows given to set_menu, separators included, so that a caller's row
  // position can be used directly.
  std::vector<Row> rows;

  std::string title;
  std::string tooltip;
  std::string icon_name;
  std::string icon_theme_path;
  GVariant* pixmaps = nullptr;  // owned, never floating
  status_item::Handlers handlers;
  // Whether the first registration has an outcome, and who waits for it to settle.
  bool registration_known = false;
  std::function<void()> on_settled;
  guint quiet_check = 0;
  // The call count the quiet checks last saw, and since when it has not changed.
  uint64_t calls_seen = 0;
  kq_runtime::clock::SteadyTime quiet_since{};
  guint filter_id = 0;

  // Detaches the callbacks before releasing what they use. The bus goes last because removing the
  // filter and unregistering the object still need it.
  ~State() {
    if (quiet_check != 0) g_source_remove(quiet_check);
    if (filter_id != 0) g_dbus_connection_remove_filter(bus, filter_id);
    if (cancellable != nullptr) {
      g_cancellable_cancel(cancellable);
      g_object_unref(cancellable);
    }
    if (watch_id != 0) g_bus_unwatch_name(watch_id);
    if (owner_id != 0) g_bus_unown_name(owner_id);
    if (object_id != 0) g_dbus_connection_unregister_object(bus, object_id);
    release_rows();
    if (menu_root != nullptr) g_object_unref(menu_root);
    if (menu_server != nullptr) g_object_unref(menu_server);
    if (pixmaps != nullptr) g_variant_unref(pixmaps);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) g_object_unref(bus);
  }

  void release_rows() {
    for (Row& row : rows) {
      // The old root may still hold the item after our unref, so the handler is disconnected
      // first; otherwise a late activation could reach a state that is gone.
      g_signal_handlers_disconnect_by_data(row.item, this);
      g_object_unref(row.item);
    }
    rows.clear();
  }

  // Broadcasts to every listener, as no destination is named. A floating `parameters` is consumed
  // by the call. Failure is only logged: the new value is already stored, and a host that reads
  // the property later gets it.
  void emit(const char* signal, GVariant* parameters = nullptr) {
    GError* error = nullptr;
    if (g_dbus_connection_emit_signal(bus, nullptr, std::string(kItemPath).c_str(), kItemInterface,
                                      signal, parameters, &error) == 0) {
      KQ_LOG_DEBUG(kTarget, "cannot emit a status item signal", kq_log::display("signal", signal),
                   kq_log::text("error", error_text(error)));
      g_clear_error(&error);
    }
  }

  void register_with_watcher() {
    // Called when the name is acquired and when a watcher appears; the earlier of the two returns
    // here and the later one goes on.
    if (!name_owned || !watcher_present) return;
    // The flag keeps the bus from starting a watcher just for this call, and -1 selects GDBus's
    // default timeout. A timeout arrives in on_registered as an error like any other.
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable,
                           &State::on_registered, this);
  }

  // Runs for each outcome, good or bad. Repeats do no harm: the flag stays set, and wait_for_quiet
  // does nothing without a waiter.
  void settle() {
    registration_known = true;
    wait_for_quiet();
  }

  void wait_for_quiet() {
    // Entered both from settle and from when_settled, so the outcome and the waiter may come in
    // either order. A running timer is never doubled.
    if (!registration_known || !on_settled || quiet_check != 0) return;
    // Calls made before this point are in the baseline and do not lengthen the wait.
    calls_seen = g_incoming_calls.load(std::memory_order_relaxed);
    quiet_since = options.clock->steady_now();
    quiet_check = g_timeout_add(kQuietCheckMs, &State::on_quiet_check, this);
  }

  static gboolean on_quiet_check(gpointer data) {
    auto* self = static_cast<State*>(data);
    const uint64_t calls = g_incoming_calls.load(std::memory_order_relaxed);
    const kq_runtime::clock::SteadyTime now = self->options.clock->steady_now();
    // Quiet is counted from the check that noticed a call, not from the call itself. With checks
    // at exact 20 ms steps, a call at 50 ms is seen at 60 ms, and the wait ends at 160 ms at the
    // earliest.
    if (calls != self->calls_seen) {
      self->calls_seen = calls;
      self->quiet_since = now;
      return G_SOURCE_CONTINUE;
    }
    if (now - self->quiet_since < kQuiet) return G_SOURCE_CONTINUE;
    // Cleared before `done` runs: a callback that calls when_settled must be able to start a new
    // timer, and the destructor must not remove a source that is about to end by its return value.
    self->quiet_check = 0;
    // Moved to a local so that the callback may set a new one or destroy the item; nothing of
    // `self` is touched after it.
    auto done = std::move(self->on_settled);
    self->on_settled = nullptr;
    if (done) done();
    return G_SOURCE_REMOVE;
  }

  // The item's destructor cancels the call first, and a cancelled call reports the cancel even
  // when its answer came before: `data` is only used when the call was not cancelled.
  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      KQ_LOG_DEBUG(kTarget, "tray icon registered");
      static_cast<State*>(data)->settle();
      return;
    }
    // A cancelled call means the state may be gone, so only the error is freed. Any other failure
    // still counts as an outcome, or whoever waits for the item to settle would wait on.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!cancelled) {
      KQ_LOG_WARN(kTarget, "cannot register the tray icon",
                  kq_log::text("error", error_text(error)));
    }
    g_error_free(error);
    if (!cancelled) static_cast<State*>(data)->settle();
  }

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<State*>(data);
    self->name_owned = true;
    self->register_with_watcher();
  }

  // GLib also calls this when the name could not be had in the first place. With the flag down, a
  // watcher that appears later gets no registration until the name is acquired.
  static void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    auto* self = static_cast<State*>(data);
    self->name_owned = false;
    KQ_LOG_WARN(kTarget, "cannot own the tray icon's bus name", kq_log::text("name", name));
    self->settle();
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<State*>(data);
    self->watcher_present = true;
    self->register_with_watcher();
  }

  // Called once at start when no watcher runs, and again each time a watcher goes away.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<State*>(data);
    self->watcher_present = false;
    KQ_LOG_WARN(kTarget, "no status notifier watcher: the tray icon is not shown");
    self->settle();
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<State*>(data);
    // Answered before any handler runs, so the host does not wait for the reaction. None of the
    // declared methods returns values, hence the empty reply. The call takes over `invocation`,
    // which must not be used afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (g_strcmp0(method, "Activate") == 0) {
      gint32 x = 0;
      gint32 y = 0;
      // GDBus has checked the arguments against the introspection data, so the two integers are
      // there.
      g_variant_get(parameters, "(ii)", &x, &y);
      // The handler is called through a copy, so one that calls set_handlers does not destroy the
      // closure it is running in. Activate(1200, 10) arrives as an empty rectangle at 1200, 10.
      if (self->handlers.left_click) {
        // The host reports only a point, so the icon's rectangle is empty there.
        auto handler = self->handlers.left_click;
        handler(status_item::Rect{static_cast<double>(x), static_cast<double>(y), 0, 0});
      }
    }
    // ContextMenu: hosts open the exported menu themselves since the item names one.
    // SecondaryActivate (middle click) and Scroll do nothing.
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer data) {
    auto* self = static_cast<State*>(data);
    std::string_view name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->options.id.c_str());
    if (name == "Title" || name == "XAyatanaLabel")
      return g_variant_new_string(self->title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconThemePath") return g_variant_new_string(self->icon_theme_path.c_str());
    if (name == "IconName") return g_variant_new_string(self->icon_name.c_str());
    // GDBus drops one reference to a returned value that is not floating, so it is given one of
    // its own and the stored pixmaps survive the read.
    if (name == "IconPixmap") return g_variant_ref(self->pixmaps);
    if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName" ||
        name == "XAyatanaLabelGuide") {
      return g_variant_new_string("");
    }
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "ToolTip") {
      // The fields are icon name, icon pixmaps, title and description. The tooltip goes out as the
      // title, and the rest stay empty.
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(std::string(kMenuPath).c_str());
    if (name == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
    // A null return must come with an error. A property added to the introspection text needs a
    // branch above, or reading it ends here.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // Rows are matched by pointer, which is sound because each row's reference keeps its item alive
  // and its address from being reused.
  static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* self = static_cast<State*>(data);
    for (const Row& row : self->rows) {
      if (row.item != item) continue;
      // A host may send an event for any item; a disabled row cannot be chosen.
      if (row.separator || !row.enabled || !self->handlers.menu_item) return;
      // Copies: the handler may replace the menu, and with it `row`.
      std::string id = row.id;
      // Together with the id this is all that is needed after the lookup, so the handler may call
      // set_menu or set_handlers freely.
      auto handler = self->handlers.menu_item;
      // The host's call that brought this choice is answered already, but the answer waits on
      // the connection's worker; a choice may end the process (Quit) before it is written.
      g_dbus_connection_flush_sync(self->bus, nullptr, nullptr);
      handler(id);
      return;
    }
  }

  // Writes the symbolic icon as an icon theme (and, for hosts that look up unthemed icons, at
  // the folder's top) and returns the icon's name, or an empty name when it cannot be written.
  std::string install_symbolic_icon() {
    // The "-symbolic" ending is what marks an icon as recolourable: the id "demo" gives
    // "demo-tray-symbolic".
    std::string name = options.id + "-tray-symbolic";
    const std::string folder =
        !options.icon_folder.empty()
            ? options.icon_folder
            : std::string(g_get_user_runtime_dir()) + "/" + options.id + "/icons";
    const std::string themed = folder + "/hicolor/scalable/apps";
    for (const std::string& dir : {folder, themed}) {
      const std::string path = dir + "/" + name + ".svg";
      // Succeeds when the folder already exists. Mode 0700 leaves newly made folders to the user
      // alone.
      if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        KQ_LOG_WARN(kTarget, "cannot write the symbolic tray icon", kq_log::display("path", dir),
                    kq_log::text("error", g_strerror(errno)));
        return {};
      }
      GError* error = nullptr;
      // GLib writes a temporary file and renames it, so a panel does not read a half-written icon
      // when the file is replaced.
      if (g_file_set_contents(path.c_str(), options.symbolic_svg.data(),
                              static_cast<gssize>(options.symbolic_svg.size()), &error) == 0) {
        KQ_LOG_WARN(kTarget, "cannot write the symbolic tray icon", kq_log::display("path", path),
                    kq_log::text("error", error_text(error)));
        g_clear_error(&error);
        return {};
      }
    }
    // Set only once both copies are written. After a failure the path and the name both stay
    // empty, as set_icon left them, and hosts use the pixmap.
    icon_theme_path = folder;
    return name;
  }
};

// Each early return destroys the state, which undoes the steps taken so far. The object is
// exported before the name is requested, so a host that hears of the name finds the item behind
// it.
kq_core::Result<std::unique_ptr<LinuxStatusItem>, Error> LinuxStatusItem::create(Options options) {
  auto state = std::make_unique<State>();
  State& s = *state;
  s.options = std::move(options);
  s.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
               std::to_string(++g_item_count);
  // From here on the pixmaps are never null, which the property getter and the unref in set_icon
  // rely on.
  s.pixmaps = g_variant_ref_sink(empty_pixmaps());

  GError* error = nullptr;
  s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (s.bus == nullptr) {
    KQ_LOG_WARN(kTarget, "cannot connect to the session bus",
                kq_log::text("error", error_text(error)));
    g_clear_error(&error);
    return kq_core::Err(Error::NoSessionBus);
  }
  s.node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (s.node == nullptr) {
    KQ_LOG_WARN(kTarget, "cannot export the tray icon", kq_log::text("error", error_text(error)));
    g_clear_error(&error);
    return kq_core::Err(Error::ExportFailed);
  }
  // There is no setter, as the properties are declared read-only.
  static const GDBusInterfaceVTable vtable = {
      &State::on_method_call, &State::on_get_property, nullptr, {}};
  s.object_id = g_dbus_connection_register_object(
      s.bus, std::string(kItemPath).c_str(), s.node->interfaces[0], &vtable, &s, nullptr, &error);
  if (s.object_id == 0) {
    KQ_LOG_WARN(kTarget, "cannot export the tray icon", kq_log::text("error", error_text(error)));
    g_clear_error(&error);
    return kq_core::Err(Error::ExportFailed);
  }

  s.menu_server = dbusmenu_server_new(std::string(kMenuPath).c_str());
  // An empty root stands in until the first set_menu, so that there is always an old root to
  // release there.
  s.menu_root = dbusmenu_menuitem_new();
  dbusmenu_server_set_root(s.menu_server, s.menu_root);

  // Installed before the item can be registered, so the calls a panel makes in response are
  // counted.
  s.filter_id = g_dbus_connection_add_filter(s.bus, note_incoming_call, nullptr, nullptr);
  s.cancellable = g_cancellable_new();
  // The answers to this and to the watch below come through the main loop, so the item is not yet
  // registered when create returns.
  s.owner_id =
      g_bus_own_name_on_connection(s.bus, s.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   &State::on_name_acquired, &State::on_name_lost, &s, nullptr);
  s.watch_id = g_bus_watch_name_on_connection(s.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                              &State::on_watcher_appeared,
                                              &State::on_watcher_vanished, &s, nullptr);
  // The constructor is private, which std::make_unique cannot reach. Moving the pointer leaves the
  // state at the address given to the callbacks.
  return std::unique_ptr<LinuxStatusItem>(new LinuxStatusItem(std::move(state)));
}

LinuxStatusItem::LinuxStatusItem(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined here because destroying the state needs its full definition, which the header does not
// have.
LinuxStatusItem::~LinuxStatusItem() = default;

const std::string& LinuxStatusItem::bus_name() const {
  return state_->bus_name;
}

void LinuxStatusItem::when_settled(std::function<void()> done) {
  // Stored before the wait is tried, since wait_for_quiet returns at once when there is no
  // callback.
  state_->on_settled = std::move(done);
  state_->wait_for_quiet();
}

void LinuxStatusItem::set_icon(const status_item::Icon& icon, status_item::IconKind kind) {
  State& s = *state_;
  // The sides are checked before the product is formed, which keeps it in range; a 64 x 64 icon
  // must bring exactly 16,384 bytes. A refused icon leaves the previous one in place, and no
  // signal is sent.
  if (icon.width == 0 || icon.height == 0 || icon.width > kMaxIconSide ||
      icon.height > kMaxIconSide || icon.rgba.size() != size_t{icon.width} * icon.height * 4) {
    KQ_LOG_WARN(kTarget, "tray icon of a wrong size: ignored", kq_log::number("width", icon.width),
                kq_log::number("height", icon.height));
    return;
  }
  // An answer to a host that still uses the old pixmaps holds a reference of its own.
  g_variant_unref(s.pixmaps);
  const bool is_template = kind == status_item::IconKind::Template;
  s.pixmaps = g_variant_ref_sink(pixmaps_of(is_template ? with_light_rim(icon) : icon));
  // Cleared for every new icon, so that a full-colour icon, or a symbolic one that cannot be
  // written, does not keep showing the earlier symbolic icon by name.
  s.icon_name.clear();
  s.icon_theme_path.clear();
  if (is_template && !s.options.symbolic_svg.empty()) {
    s.icon_name = s.install_symbolic_icon();
  }
  // Sent last because hosts respond by reading the icon properties, which must all be new by then.
  s.emit("NewIcon");
}

// NewTitle carries no text, so hosts read the property back, while the label signal brings its
// text along. The title must be valid UTF-8, as GVariant strings require.
void LinuxStatusItem::set_title(std::string_view title) {
  State& s = *state_;
  s.title = title;
  s.emit("NewTitle");
  s.emit("XAyatanaNewLabel", g_variant_new("(ss)", s.title.c_str(), ""));
}

void LinuxStatusItem::set_tooltip(std::string_view tooltip) {
  State& s = *state_;
  s.tooltip = tooltip;
  s.emit("NewToolTip");
}

std::vector<status_item::RowError> LinuxStatusItem::set_menu(
    std::span<const status_item::MenuRow> rows) {
  State& s = *state_;
  std::vector<Row> built;
  std::vector<status_item::RowError> errors;
  // The new menu is built completely beside the old one, so hosts do not see it half filled.
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (size_t i = 0; i < rows.size(); ++i) {
    Row row;
    row.item = dbusmenu_menuitem_new();
    if (std::holds_alternative<status_item::MenuSeparator>(rows[i])) {
      row.separator = true;
      dbusmenu_menuitem_property_set(row.item, DBUSMENU_MENUITEM_PROP_TYPE,
                                     DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      const auto& label = std::get<status_item::MenuLabel>(rows[i]);
      row.enabled = label.enabled == status_item::Enabled::Yes;
      // A row without an id reports one made from its dbusmenu number, for example "item-7" for
      // number 7.
      row.id = !label.id.empty() ? label.id
                                 : "item-" + std::to_string(dbusmenu_menuitem_get_id(row.item));
      dbusmenu_menuitem_property_set(row.item, DBUSMENU_MENUITEM_PROP_LABEL,
                                     escape_label(label.label).c_str());
      dbusmenu_menuitem_property_set_bool(row.item, DBUSMENU_MENUITEM_PROP_ENABLED, row.enabled);
      // Separators are left unconnected, so they cannot report a choice through this handler.
      g_signal_connect(row.item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(&State::on_item_activated), &s);
    }
    // The root takes a reference of its own, and ours stays with the row.
    if (dbusmenu_menuitem_child_append(root, row.item) == 0) {
      errors.push_back({i, "the menu refused the item"});
    }
    // A refused row is kept as well; leaving it out would shift the rows after it, and
    // set_row_label would change the wrong one.
    built.push_back(row);
  }
  // The server gets the new root before the old rows and root are released, so it is never left
  // with a menu we have let go.
  dbusmenu_server_set_root(s.menu_server, root);
  s.release_rows();
  g_object_unref(s.menu_root);
  s.menu_root = root;
  s.rows = std::move(built);
  return errors;
}

void LinuxStatusItem::set_row_label(size_t row, std::string_view label) {
  State& s = *state_;
  // A position past the end or a separator is ignored without a report.
  if (row >= s.rows.size() || s.rows[row].separator) return;
  // Changes the existing item in place: the row keeps its id, its enabled state and its handler,
  // and no new root is needed.
  dbusmenu_menuitem_property_set(s.rows[row].item, DBUSMENU_MENUITEM_PROP_LABEL,
                                 escape_label(label).c_str());
}

// Replaces the whole set, so a handler left empty in the new one is no longer called.
void LinuxStatusItem::set_handlers(status_item::Handlers handlers) {
  state_->handlers = std::move(handlers);
}

}  // namespace kq_platform::status_item_linux
