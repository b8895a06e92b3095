// FakeStatusItem: a StatusItemPort that records what it is told and plays events on request, for
// tests of the code above the port. Single-threaded, like the port.
#pragma once

#include <kq_platform/status_item.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kq_platform::fake_status_item {

using status_item::Handlers;
using status_item::Icon;
using status_item::IconKind;
using status_item::MenuRow;
using status_item::Rect;
using status_item::RowError;

// One retitle: the row and the label it was given.
struct Retitle {
  size_t row = 0;
  std::string label;

  bool operator==(const Retitle&) const = default;
};

class FakeStatusItem final : public status_item::StatusItemPort {
 public:
  void set_icon(const Icon& icon, IconKind kind) override;
  void set_title(std::string_view title) override;
  void set_tooltip(std::string_view tooltip) override;
  std::vector<RowError> set_menu(std::span<const MenuRow> rows) override;
  void set_row_label(size_t row, std::string_view label) override;
  void set_handlers(Handlers handlers) override;

  // Rows at these positions are refused by later set_menu calls, with the error text "refused".
  void refuse_rows(std::set<size_t> rows) { refused_ = std::move(rows); }

  // Plays a choice of a menu row with any id, as a menu layer would deliver it.
  void choose(std::string_view id) const;
  // Plays a choice of the row at `row` of the current menu, as a user would: only an enabled
  // text row that the layer accepted can be chosen. Returns whether the choice was delivered.
  bool choose_row(size_t row) const;
  void left_click(Rect icon) const;

  const std::optional<Icon>& icon() const { return icon_; }
  IconKind icon_kind() const { return icon_kind_; }
  const std::string& title() const { return title_; }
  const std::string& tooltip() const { return tooltip_; }
  // The current menu with retitles applied; refused rows are kept in place.
  const std::vector<MenuRow>& menu() const { return menu_; }
  size_t title_writes() const { return title_writes_; }
  size_t tooltip_writes() const { return tooltip_writes_; }
  size_t menu_writes() const { return menu_writes_; }
  // Every set_row_label call since the last set_menu, in order.
  const std::vector<Retitle>& retitles() const { return retitles_; }

 private:
  std::optional<Icon> icon_;
  IconKind icon_kind_ = IconKind::Plain;
  std::string title_;
  std::string tooltip_;
  std::vector<MenuRow> menu_;
  std::set<size_t> refused_;
  std::set<size_t> refused_in_menu_;
  std::vector<Retitle> retitles_;
  size_t title_writes_ = 0;
  size_t tooltip_writes_ = 0;
  size_t menu_writes_ = 0;
  Handlers handlers_;
};

}  // namespace kq_platform::fake_status_item
