// A fake StatusNotifierWatcher and a fake panel host for tests of a status item on a private
// session bus (the test binary runs under scripts/with-desktop). Each is a connection of its own to
// the bus, like another process's. Everything runs on the default main context; every wait
// iterates it until a condition or a deadline.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <kq_platform/status_item_linux.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kq_platform::sni_bus {

using namespace std::chrono_literals;
using status_item_linux::kItemPath;
using status_item_linux::kMenuPath;

inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// Iterates the default main context until `done` holds or `timeout` has passed.
inline bool iterate_until(const std::function<bool()>& done,
                          std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A ticking source wakes the blocking iteration so the deadline is checked.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return done();
}

inline void iterate_for(std::chrono::milliseconds time) {
  iterate_until([] { return false; }, time);
}

// A connection of its own to the session bus, like another process's.
inline GDBusConnection* private_connection() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  EXPECT_NE(address, nullptr) << (error != nullptr ? error->message : "");
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_NE(connection, nullptr) << (error != nullptr ? error->message : "");
  g_free(address);
  g_clear_error(&error);
  return connection;
}

// Holds a GVariant reference.
struct Variant {
  GVariant* v = nullptr;
  Variant() = default;
  explicit Variant(GVariant* value) : v(value) {}
  Variant(Variant&& other) noexcept : v(std::exchange(other.v, nullptr)) {}
  Variant& operator=(Variant&& other) noexcept {
    std::swap(v, other.v);
    return *this;
  }
  ~Variant() {
    if (v != nullptr) g_variant_unref(v);
  }
  explicit operator bool() const { return v != nullptr; }
};

// org.kde.StatusNotifierWatcher: records who registers.
class FakeWatcher {
 public:
  FakeWatcher() : connection_(private_connection()) {
    GError* error = nullptr;
    node_ = g_dbus_node_info_new_for_xml(
        R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
          <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
          <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
          <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
          <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
          <property name="ProtocolVersion" type="i" access="read"/>
        </interface></node>)xml",
        &error);
    static const GDBusInterfaceVTable vtable = {
        &FakeWatcher::on_call, &FakeWatcher::on_get, nullptr, {}};
    object_ =
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                          node_->interfaces[0], &vtable, this, nullptr, &error);
    EXPECT_NE(object_, 0u);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << (error != nullptr ? error->message : "");
    guint32 answer = 0;
    if (reply != nullptr) g_variant_get(reply, "(u)", &answer);
    EXPECT_EQ(answer, 1u) << "the watcher name is taken";
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&error);
  }

  // Leaves the bus, as a panel that quits does, after sending the answers it owes.
  ~FakeWatcher() {
    g_dbus_connection_unregister_object(connection_, object_);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node_);
  }

  // The service argument of every RegisterStatusNotifierItem call, in order.
  std::vector<std::string> registrations;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      self->registrations.emplace_back(service);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError**, gpointer) {
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
      return g_variant_new_boolean(TRUE);
    }
    return g_variant_new_strv(nullptr, 0);
  }

  GDBusConnection* connection_;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
};

struct Signal {
  std::string interface;
  std::string member;
  Variant parameters;
};

struct LayoutRow {
  int id = 0;
  std::string type;  // "standard" or "separator"
  std::string label;
  bool enabled = true;
};

// A panel host: calls the item and its menu, and records the signals they emit.
class FakeHost {
 public:
  FakeHost() : connection_(private_connection()) {
    subscription_ = g_dbus_connection_signal_subscribe(connection_, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &FakeHost::on_signal, this, nullptr);
  }
  ~FakeHost() {
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // Calls a method and waits for the answer; an empty Variant and `error` on failure.
  Variant call(const std::string& destination, const char* path, const char* interface,
               const char* method, GVariant* parameters, std::string* error = nullptr) {
    struct Pending {
      bool done = false;
      GVariant* reply = nullptr;
      std::string error;
    } pending;
    g_dbus_connection_call(
        connection_, destination.c_str(), path, interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* e = nullptr;
          p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
          if (e != nullptr) p->error = e->message;
          g_clear_error(&e);
          p->done = true;
        },
        &pending);
    // The call's own timeout is shorter than this deadline, so `pending` outlives the callback.
    EXPECT_TRUE(iterate_until([&] { return pending.done; }, 10s));
    if (error != nullptr) *error = pending.error;
    return Variant(pending.reply);
  }

  Variant property(const std::string& destination, const char* name) {
    std::string error;
    Variant reply =
        call(destination, std::string(kItemPath).c_str(), "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", kItemInterface, name), &error);
    EXPECT_TRUE(reply) << name << ": " << error;
    if (!reply) return {};
    GVariant* value = nullptr;
    g_variant_get(reply.v, "(v)", &value);
    return Variant(value);
  }

  std::string string_property(const std::string& destination, const char* name) {
    Variant value = property(destination, name);
    return value ? g_variant_get_string(value.v, nullptr) : "";
  }

  // The menu's rows below its root, or nothing while the menu is not reachable.
  std::optional<std::vector<LayoutRow>> layout(const std::string& destination) {
    std::string error;
    Variant reply = call(destination, std::string(kMenuPath).c_str(), kMenuInterface, "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error);
    if (!reply) return std::nullopt;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply.v, "(u@(ia{sv}av))", &revision, &root);
    Variant root_holder(root);
    GVariant* children = g_variant_get_child_value(root, 2);
    Variant children_holder(children);
    std::vector<LayoutRow> rows;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      g_variant_unref(boxed);
      Variant child_holder(child);
      LayoutRow row;
      GVariant* properties = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &row.id, &properties, nullptr);
      Variant properties_holder(properties);
      const gchar* text = nullptr;
      row.type = g_variant_lookup(properties, "type", "&s", &text) != 0 ? text : "standard";
      if (g_variant_lookup(properties, "label", "&s", &text) != 0) row.label = text;
      gboolean enabled = TRUE;
      if (g_variant_lookup(properties, "enabled", "b", &enabled) != 0) row.enabled = enabled;
      rows.push_back(row);
    }
    return rows;
  }

  // Waits until the menu answers (it is exported asynchronously).
  std::vector<LayoutRow> wait_for_layout(const std::string& destination) {
    std::optional<std::vector<LayoutRow>> rows;
    EXPECT_TRUE(iterate_until([&] { return (rows = layout(destination)).has_value(); }));
    return rows.value_or(std::vector<LayoutRow>{});
  }

  // Sends a dbusmenu event, as a host does when the user picks an item.
  void click(const std::string& destination, int id) {
    std::string error;
    call(destination, std::string(kMenuPath).c_str(), kMenuInterface, "Event",
         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), &error);
  }

  size_t count(std::string_view member) const {
    size_t n = 0;
    for (const Signal& s : signals) n += s.interface == kItemInterface && s.member == member;
    return n;
  }

  std::vector<Signal> signals;

 private:
  static void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                        const gchar* member, GVariant* parameters, gpointer data) {
    if (g_strcmp0(path, std::string(kItemPath).c_str()) != 0) return;
    static_cast<FakeHost*>(data)->signals.push_back(
        {interface, member, Variant(g_variant_ref(parameters))});
  }

  GDBusConnection* connection_;
  guint subscription_ = 0;
};

}  // namespace kq_platform::sni_bus
