/*
 * Keeps what the program sets on the status item and lets a caller play the user's side. The
 * setters store the last value and count writes. The choose and click methods call the stored
 * handlers directly, so a reaction runs before they return.
 */
#include <kq_platform/fake_status_item.h>

namespace kq_platform::fake_status_item {

void FakeStatusItem::set_icon(const Icon& icon, IconKind kind) {
  icon_ = icon;
  icon_kind_ = kind;
}

void FakeStatusItem::set_title(std::string_view title) {
  title_ = title;
  ++title_writes_;
}

void FakeStatusItem::set_tooltip(std::string_view tooltip) {
  tooltip_ = tooltip;
  ++tooltip_writes_;
}

std::vector<RowError> FakeStatusItem::set_menu(std::span<const MenuRow> rows) {
  menu_.assign(rows.begin(), rows.end());
  ++menu_writes_;
  retitles_.clear();
  refused_in_menu_.clear();
  std::vector<RowError> errors;
  // Refused positions outlast a menu and are matched against each new one: with row 5 refused, a
  // menu of three rows reports no error.
  for (size_t row : refused_) {
    if (row < menu_.size()) {
      refused_in_menu_.insert(row);
      errors.push_back({row, "refused"});
    }
  }
  return errors;
}

// The call is recorded even when it changes nothing, as for a position past the end or a
// separator.
void FakeStatusItem::set_row_label(size_t row, std::string_view label) {
  retitles_.push_back({row, std::string(label)});
  if (row >= menu_.size()) return;
  if (auto* item = std::get_if<status_item::MenuLabel>(&menu_[row])) item->label = label;
}

void FakeStatusItem::set_handlers(Handlers handlers) {
  handlers_ = std::move(handlers);
}

// The id goes out unchecked against the menu; choose_row is the one that applies the rules.
void FakeStatusItem::choose(std::string_view id) const {
  if (handlers_.menu_item) handlers_.menu_item(id);
}

bool FakeStatusItem::choose_row(size_t row) const {
  if (row >= menu_.size() || refused_in_menu_.contains(row)) return false;
  const auto* item = std::get_if<status_item::MenuLabel>(&menu_[row]);
  if (item == nullptr || item->enabled == status_item::Enabled::No) return false;
  // Rows without an id of their own get one from the layer; the fake's reads "row-<position>".
  choose(item->id.empty() ? "row-" + std::to_string(row) : item->id);
  return true;
}

void FakeStatusItem::left_click(Rect icon) const {
  if (handlers_.left_click) handlers_.left_click(icon);
}

}  // namespace kq_platform::fake_status_item
