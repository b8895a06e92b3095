// The rows of the status item's menu, computed from the panel summary, the connection state and
// the available update: the working time, two rows per tracked ticket, two per page open in a
// browser, the time account, a connection problem, an update, then the application's fixed rows.
//
// A pure function: every text is looked up in the catalogue of the given language, every
// duration and reference is passed on as the summary formatted it. The native menu is built from
// the rows (native.h), and a new list is compared with the last one to choose between retitling
// the menu's items and building a new menu.
#pragma once

#include <kq_desktop_client/conn.h>
#include <kq_gnome_wasm/summary.h>
#include <kq_i18n/lang.h>
#include <kq_menubar/tray/action.h>
#include <kq_menubar/update.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kq_menubar::tray::model {

using action::TrayAction;

namespace menu_entry {
struct Separator {
  friend bool operator==(const Separator&, const Separator&) = default;
};
// A row with its final text; the command it triggers, or none for an information row (shown
// disabled).
struct Item {
  std::string label;
  std::optional<TrayAction> action;

  friend bool operator==(const Item&, const Item&) = default;
};
}  // namespace menu_entry

struct MenuEntry : std::variant<menu_entry::Separator, menu_entry::Item> {
  using Separator = menu_entry::Separator;
  using Item = menu_entry::Item;
  using variant::variant;

  bool is_separator() const { return std::holds_alternative<Separator>(*this); }
  // The item, or nullptr for a separator.
  const Item* item() const { return std::get_if<Item>(this); }
};

// The rows, top to bottom. Without a summary the list starts with the group of the problem, the
// update or the fixed rows, each of which brings its own leading separator; never fewer than
// seven rows, never two separators in a row, never a separator at the end.
std::vector<MenuEntry> menu_model(const std::optional<kq_gnome_wasm::summary::Summary>& summary,
                                  const kq_desktop_client::conn::ConnectionState& conn,
                                  const std::optional<update::UpdateInfo>& update,
                                  kq_i18n::Lang lang);

}  // namespace kq_menubar::tray::model
