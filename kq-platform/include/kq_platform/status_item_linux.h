// LinuxStatusItem: the status item as a StatusNotifierItem on the session bus.
//
// The item is an `org.kde.StatusNotifierItem` object of our own over GDBus (AppIndicator cannot
// report a left click nor where the icon is). It owns a bus name of its own, registers it with
// `org.kde.StatusNotifierWatcher`, and registers again whenever a watcher appears (a panel
// restart). It says it is not a menu (`ItemIsMenu` false), so hosts call `Activate(x, y)` on a
// left click, which becomes a left click at that point (root-window coordinates), and open the
// menu exported at `Menu` (com.canonical.dbusmenu, through libdbusmenu-glib) on a right click.
// The title also goes out as `XAyatanaLabel`, which some panels show beside the icon.
//
// Panels do not tint template icons here. A template icon is therefore also offered by name as a
// symbolic icon (panels that recolour those paint it in their text colour), and its pixmap, which
// other panels show as it is, gets a light rim around the black glyph.
//
// Without a watcher nothing is shown: one WARN, and the program goes on (its window stays
// reachable by other means).
//
// Lives on the main thread and runs on the GLib main context that is the thread's default when
// it is created; every handler is called from there. It keeps the bus objects until destroyed.
#pragma once

#include <kq_core/result.h>
#include <kq_platform/status_item.h>
#include <kq_runtime/clock.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kq_platform::status_item_linux {

enum class Error : uint8_t { NoSessionBus, ExportFailed };

// "no session bus", "cannot export the status item".
std::string_view display(Error error);

struct Options {
  // The item's `Id`: the application's identifier.
  std::string id;
  // The icon as a symbolic SVG: shown, for a template icon, through `IconName` and
  // `IconThemePath` so that panels paint it in their own text colour; the pixmap stays as the
  // fallback. Empty: pixmap only.
  std::string symbolic_svg;
  // Where the icon theme holding the SVG is written; empty: "<user runtime dir>/<id>/icons".
  std::string icon_folder;
  // Measures the quiet period before the item counts as settled; outlives the item.
  kq_runtime::clock::Clock* clock = &kq_runtime::clock::real_clock();
};

class LinuxStatusItem final : public status_item::StatusItemPort {
 public:
  // Connects to the session bus and exports the item and its (empty) menu. Fails when there is
  // no session bus or the objects cannot be exported; registration with a watcher follows
  // asynchronously.
  static kq_core::Result<std::unique_ptr<LinuxStatusItem>, Error> create(Options options);
  ~LinuxStatusItem() override;
  LinuxStatusItem(const LinuxStatusItem&) = delete;
  LinuxStatusItem& operator=(const LinuxStatusItem&) = delete;

  void set_icon(const status_item::Icon& icon, status_item::IconKind kind) override;
  void set_title(std::string_view title) override;
  void set_tooltip(std::string_view tooltip) override;
  std::vector<status_item::RowError> set_menu(std::span<const status_item::MenuRow> rows) override;
  void set_row_label(size_t row, std::string_view label) override;
  void set_handlers(status_item::Handlers handlers) override;

  // The well-known bus name the item owns and registers ("org.kde.StatusNotifierItem-<pid>-<n>").
  const std::string& bus_name() const;

  // Calls `done` once, from the main context, when the first registration has an outcome (the
  // watcher took the item or refused it, no watcher runs, or the bus name could not be owned) and
  // then no method call has come in for 100 ms (on `Options::clock`, checked every 20 ms): a
  // panel reads the new item's properties and menu one call after the other, each waiting for the
  // main thread. A later call replaces an earlier `done` not yet called, and waits for a quiet
  // period of its own.
  void when_settled(std::function<void()> done);

  struct State;

 private:
  explicit LinuxStatusItem(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The object paths of the item and of its menu.
inline constexpr std::string_view kItemPath = "/StatusNotifierItem";
inline constexpr std::string_view kMenuPath = "/MenuBar";

}  // namespace kq_platform::status_item_linux
