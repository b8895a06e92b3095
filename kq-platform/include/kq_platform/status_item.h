// StatusItemPort: the menu-bar status item and its native menu.
//
// A status item shows an icon, a title beside it and a tooltip; a right click opens its menu, a
// left click does not open the menu but is reported with the icon's rectangle on screen (so the
// caller can place a window under it). Menu rows carry text ids chosen by the caller; choosing a
// row reports its id, so the menu never holds a callback per row.
//
// Implementations: status_item_linux.h (a StatusNotifierItem over D-Bus, menu exported with
// libdbusmenu) and fake_status_item.h (records every call, for tests). Every call and every event
// happens on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kq_platform::status_item {

// 8-bit RGBA pixels, row after row, no padding: rgba.size() == width * height * 4.
struct Icon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  bool operator==(const Icon&) const = default;
};

// A template icon carries its shape in the alpha channel only; the platform tints it to suit the
// menu bar (light or dark). A plain icon is shown as it is.
enum class IconKind : uint8_t { Plain, Template };

enum class Enabled : uint8_t { No, Yes };

struct MenuSeparator {
  bool operator==(const MenuSeparator&) const = default;
};

// A text row. `id` is what a choice of the row reports; an empty id lets the implementation
// assign one of its own. A disabled row is shown greyed out and cannot be chosen. The label is
// shown as given: implementations escape whatever their menu layer would read as markup.
struct MenuLabel {
  std::string id;
  std::string label;
  Enabled enabled = Enabled::Yes;

  bool operator==(const MenuLabel&) const = default;
};

using MenuRow = std::variant<MenuSeparator, MenuLabel>;

// A row the menu layer refused: its position in the rows given and the layer's error text. The
// row is missing from the menu; a later retitle of it is harmless.
struct RowError {
  size_t row = 0;
  std::string error;

  bool operator==(const RowError&) const = default;
};

// The icon's rectangle on screen, in the platform's screen coordinates. Platforms that report a
// point only give a zero-size rectangle at that point.
struct Rect {
  double x = 0;
  double y = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  bool operator==(const Rect&) const = default;
};

struct Handlers {
  // A menu row was chosen; the argument is its id.
  std::function<void(std::string_view id)> menu_item;
  // A left click on the icon (reported once, when the button is released).
  std::function<void(Rect icon)> left_click;
};

class StatusItemPort {
 public:
  virtual ~StatusItemPort() = default;

  virtual void set_icon(const Icon& icon, IconKind kind) = 0;
  // The text shown beside the icon.
  virtual void set_title(std::string_view title) = 0;
  virtual void set_tooltip(std::string_view tooltip) = 0;
  // Replaces the whole menu. Returns the rows the menu layer refused (usually none).
  virtual std::vector<RowError> set_menu(std::span<const MenuRow> rows) = 0;
  // Changes the label of one row of the current menu in place; a separator or a position past
  // the end is left alone.
  virtual void set_row_label(size_t row, std::string_view label) = 0;
  // Replaces the handlers; events arrive on the UI thread.
  virtual void set_handlers(Handlers handlers) = 0;
};

}  // namespace kq_platform::status_item
