/*
 * Connects the menu rows to the native status item. Each action is written as a string id by
 * menu_id, which the native menu carries, and parse_menu_id turns such an id back into the action.
 * TrayMenu keeps the rows it last showed: build creates the native menu, same_structure tells
 * whether new rows differ in their labels at most, and retitle then changes those labels in place.
 * Call retitle only after same_structure has returned true, since it neither adds nor removes
 * native rows and leaves their ids alone.
 */
#include <kq_log/log.h>
#include <kq_menubar/tray/native.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kq_menubar::tray::native {

namespace {

namespace ta = action::tray_action;
namespace si = kq_platform::status_item;
using kq_core::ids::TicketKey;

// menu_id writes these prefixes and parse_menu_id reads them. The colon keeps them apart from the
// fixed words, which contain none.
constexpr std::string_view kStart = "start:";
constexpr std::string_view kStop = "stop:";
constexpr std::string_view kTrack = "track:";
constexpr std::string_view kBook = "book:";
constexpr std::string_view kWorkingTime = "working_time";

// The commands without a payload and their words.
const std::array<std::pair<std::string_view, TrayAction>, 9>& fixed_words() {
  // Built once, on first use, and shared by both directions, so a word cannot differ between
  // writing and reading.
  static const std::array<std::pair<std::string_view, TrayAction>, 9> words = {{
      {"working-time", ta::ToggleWorkingTime{}},
      {"window", ta::OpenWindow{}},
      {"activity", ta::OpenActivity{}},
      {"settings", ta::OpenSettings{}},
      {"web-app", ta::OpenWebApp{}},
      {"download-update", ta::DownloadUpdate{}},
      {"check-updates", ta::CheckForUpdates{}},
      {"refresh", ta::Refresh{}},
      {"quit", ta::Quit{}},
  }};
  return words;
}

std::optional<TicketKey> key_after(std::string_view id, std::string_view prefix) {
  // The caller must have checked that id starts with prefix; substr throws if id is shorter than
  // that.
  const std::string_view rest = id.substr(prefix.size());
  // The text is checked before the key is made, so an id with a malformed key gives no action.
  if (!TicketKey::parse(rest).ok()) return std::nullopt;
  return TicketKey(std::string(rest));
}

}  // namespace

std::string menu_id(const TrayAction& action) {
  // The fixed words come first; what is left after them are the four actions with a payload.
  for (const auto& [word, fixed] : fixed_words()) {
    if (fixed == action) return std::string(word);
  }
  if (const auto* start = std::get_if<ta::Start>(&action)) {
    return std::string(kStart) + start->key.str();
  }
  if (const auto* stop = std::get_if<ta::Stop>(&action)) {
    return std::string(kStop) + stop->entry.value.to_string();
  }
  if (const auto* track = std::get_if<ta::Track>(&action)) {
    return std::string(kTrack) + track->key.str();
  }
  // Only Book remains here. A new action that is in neither the table nor the checks above would
  // make std::get throw.
  return std::string(kBook) + std::get<ta::Book>(action).choice.value();
}

std::optional<TrayAction> parse_menu_id(std::string_view id) {
  if (id.starts_with(kStart)) {
    if (auto key = key_after(id, kStart)) return ta::Start{std::move(*key)};
    return std::nullopt;
  }
  if (id.starts_with(kTrack)) {
    if (auto key = key_after(id, kTrack)) return ta::Track{std::move(*key)};
    return std::nullopt;
  }
  if (id.starts_with(kStop)) {
    auto uuid = kq_core::Uuid::parse(id.substr(kStop.size()));
    if (!uuid.ok()) return std::nullopt;
    return ta::Stop{kq_core::entry::EntryId{*uuid}};
  }
  if (id.starts_with(kBook)) {
    // The fixed word is tested before the rest is read as a ticket key: "book:working_time" is the
    // working time choice and does not reach the key parser.
    if (id.substr(kBook.size()) == kWorkingTime) {
      return ta::Book{action::BookChoice{action::BookChoice::WorkingTime{}}};
    }
    if (auto key = key_after(id, kBook)) {
      return ta::Book{action::BookChoice{action::BookChoice::Ticket{std::move(*key)}}};
    }
    return std::nullopt;
  }
  for (const auto& [word, fixed] : fixed_words()) {
    if (word == id) return fixed;
  }
  // Unknown ids, among them the empty id of a disabled row, give no action.
  return std::nullopt;
}

TrayMenu TrayMenu::build(si::StatusItemPort& item, std::span<const MenuEntry> rows) {
  TrayMenu menu;
  menu.entries.assign(rows.begin(), rows.end());
  std::vector<si::MenuRow> native;
  native.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const MenuEntry::Item* row = rows[i].item();
    if (row == nullptr) {
      // items runs parallel to entries, and a separator holds an empty place. This keeps the index
      // of a row the same in both lists.
      menu.items.emplace_back(std::nullopt);
      native.emplace_back(si::MenuSeparator{});
    } else {
      // The number kept is the row's position in the list given to set_menu, with separators
      // counted. For label, separator, label the places are 0, empty, 2.
      menu.items.emplace_back(i);
      native.emplace_back(si::MenuLabel{row->action ? menu_id(*row->action) : std::string(),
                                        row->label,
                                        row->action ? si::Enabled::Yes : si::Enabled::No});
    }
  }
  // A refused row is logged and the build goes on. Its place in items and entries remains, so the
  // indexes of the later rows do not move.
  for (const si::RowError& refused : item.set_menu(native)) {
    KQ_LOG_WARN(kTarget, "cannot add tray menu item", kq_log::text("error", refused.error),
                kq_log::number("row", uint64_t{refused.row}));
  }
  return menu;
}

bool TrayMenu::same_structure(std::span<const MenuEntry> rows) const {
  // With both ends given, lists of different length are unequal too. Labels are left out of the
  // comparison, so a ticking elapsed time does not count as a new structure.
  return std::equal(entries.begin(), entries.end(), rows.begin(), rows.end(),
                    [](const MenuEntry& a, const MenuEntry& b) {
                      if (a.is_separator() || b.is_separator()) {
                        return a.is_separator() && b.is_separator();
                      }
                      return a.item()->action == b.item()->action;
                    });
}

void TrayMenu::retitle(si::StatusItemPort& item, std::span<const MenuEntry> rows) {
  // The shorter length bounds the loop, so rows of another length cannot cause a read past the
  // end.
  const size_t count = std::min(items.size(), rows.size());
  for (size_t i = 0; i < count && i < entries.size(); ++i) {
    const MenuEntry::Item* old_row = entries[i].item();
    const MenuEntry::Item* new_row = rows[i].item();
    if (old_row == nullptr || new_row == nullptr || !items[i]) continue;
    // Only a label that changed is sent to the native menu.
    if (old_row->label != new_row->label) item.set_row_label(*items[i], new_row->label);
  }
  // The new rows become the base of the next comparison; without this, later calls would compare
  // with outdated labels.
  entries.assign(rows.begin(), rows.end());
}

}  // namespace kq_menubar::tray::native
