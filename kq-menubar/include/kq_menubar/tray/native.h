// The status item's native menu: rows become menu items, each command row with a menu id that
// encodes its command, and a chosen item's id becomes the command again. The ids are the only
// link between an item and its command; the menu holds no callback per item.
//
//   command                      id
//   ToggleWorkingTime            "working-time"
//   Start / Track with key k     "start:" k / "track:" k
//   Stop with entry e            "stop:" e (36-character hyphenated lower-case UUID)
//   Book with choice c           "book:" c.value() ("working_time", or the ticket's key)
//   OpenWindow, OpenActivity,    "window", "activity", "settings", "web-app",
//   OpenSettings, OpenWebApp,    "download-update", "check-updates", "refresh", "quit"
//   DownloadUpdate, CheckFor-
//   Updates, Refresh, Quit
//
// The fixed words and the prefixes do not overlap and a key (five "|"-separated parts) is never
// "working_time", so every id names exactly one command. UI thread only.
#pragma once

#include <kq_menubar/tray/action.h>
#include <kq_menubar/tray/model.h>
#include <kq_platform/status_item.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kq_menubar::tray::native {

using action::TrayAction;
using model::MenuEntry;

inline constexpr std::string_view kTarget = "kq_menubar::tray::native";

std::string menu_id(const TrayAction& action);

// The command an id names, or none: ids compare exactly (case and white space count); a key after
// "start:", "track:" or "book:" must parse as a ticket key and is kept byte for byte; the entry
// after "stop:" may be in any standard UUID form.
std::optional<TrayAction> parse_menu_id(std::string_view id);

// The rows the status item's menu was built from (or last retitled to) and, per row, the position
// of its text item in that menu (none for a separator), so that a list of the same structure can
// be applied by retitling items in place.
struct TrayMenu {
  std::vector<MenuEntry> entries;
  std::vector<std::optional<size_t>> items;

  // Gives the status item a new menu of these rows. A row the menu refuses is logged (WARN
  // "cannot add tray menu item") and missing from the menu; its position is kept all the same,
  // so `items` has one entry per row.
  static TrayMenu build(kq_platform::status_item::StatusItemPort& item,
                        std::span<const MenuEntry> rows);

  // The same kinds in the same order, and at each item the same command (case and payload) or
  // none at both; labels play no part.
  bool same_structure(std::span<const MenuEntry> rows) const;

  // For a list of the same structure: sets the text of every item whose label changed, then
  // keeps a copy of the rows.
  void retitle(kq_platform::status_item::StatusItemPort& item, std::span<const MenuEntry> rows);
};

}  // namespace kq_menubar::tray::native
