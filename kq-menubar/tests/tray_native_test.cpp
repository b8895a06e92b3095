/*
 * Checks the step from menu rows to the native menu: commands become text ids and are read back,
 * and `TrayMenu` builds a menu, judges whether new rows still fit it, and relabels it in place. A
 * chosen row reports nothing but its id, so writing and reading ids must agree exactly. The menu
 * tests run against a fake status item: `build` comes first, `same_structure` decides, and
 * `retitle` follows when the structure is unchanged.
 */
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_menubar/tray/native.h>
#include <kq_platform/fake_status_item.h>

#include <string>
#include <vector>

namespace kq_menubar::tray::native {
namespace {

namespace ta = action::tray_action;
namespace si = kq_platform::status_item;
using kq_core::ids::TicketKey;
using kq_platform::fake_status_item::FakeStatusItem;
using kq_platform::fake_status_item::Retitle;

constexpr std::string_view kKey = "gitlab|https://git.example.com|team/app|issue|12";
// Holds `&`, `<`, `>` and `+`, which an id must carry through without escaping.
constexpr std::string_view kOddKey = "github|https://github.com|o&rg/<lib>|merge_request|+3";
constexpr std::string_view kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

kq_core::entry::EntryId entry() {
  return kq_core::entry::EntryId{*kq_core::Uuid::parse(kUuid)};
}
TicketKey key(std::string_view text) {
  return TicketKey(std::string(text));
}

TEST(TrayMenuIds, EveryCommandHasItsIdAndReadsBack) {
  // `working-time` with a hyphen toggles the timer, while `book:working_time` with an underscore
  // books; the two spellings are not interchangeable.
  const std::vector<std::pair<TrayAction, std::string>> table = {
      {ta::ToggleWorkingTime{}, "working-time"},
      {ta::Start{key(kKey)}, "start:" + std::string(kKey)},
      {ta::Start{key(kOddKey)}, "start:" + std::string(kOddKey)},
      {ta::Stop{entry()}, "stop:" + std::string(kUuid)},
      {ta::Track{key(kKey)}, "track:" + std::string(kKey)},
      {ta::Book{BookChoice{BookChoice::WorkingTime{}}}, "book:working_time"},
      {ta::Book{BookChoice{BookChoice::Ticket{key(kKey)}}}, "book:" + std::string(kKey)},
      {ta::OpenWindow{}, "window"},
      {ta::OpenActivity{}, "activity"},
      {ta::OpenSettings{}, "settings"},
      {ta::OpenWebApp{}, "web-app"},
      {ta::DownloadUpdate{}, "download-update"},
      {ta::CheckForUpdates{}, "check-updates"},
      {ta::Refresh{}, "refresh"},
      {ta::Quit{}, "quit"},
  };
  // Checked both ways, so each command in the table survives the trip to the menu and back with
  // its payload.
  for (const auto& [command, id] : table) {
    EXPECT_EQ(menu_id(command), id);
    EXPECT_EQ(parse_menu_id(id), std::optional<TrayAction>(command)) << id;
  }
}

TEST(TrayMenuIds, OtherSpellingsOfAnEntryIdReadAsTheSameStop) {
  // Reading accepts upper case and missing hyphens, although `menu_id` writes the lower-case
  // hyphenated form.
  for (std::string_view text :
       {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5bd9cb469fa16570867728950e"}) {
    EXPECT_EQ(parse_menu_id("stop:" + std::string(text)),
              std::optional<TrayAction>(ta::Stop{entry()}))
        << text;
  }
}

TEST(TrayMenuIds, UnknownIdsAreRefused) {
  // Matching is exact: other case, stray spaces, a prefix without a valid payload, or a hyphen in
  // place of the underscore give no command rather than a near match.
  for (std::string_view id :
       {"", "Quit", " quit", "quit ", "start:", "stop:", "book:", "track:", "book:working-time",
        "book:Working_time", "start:not a key", "stop:0f8fad5b", "row-3", "item-12", "working_time",
        "START:gitlab|https://git.example.com|team/app|issue|12"}) {
    EXPECT_EQ(parse_menu_id(id), std::nullopt) << '"' << id << '"';
  }
}

// Positions matter to the tests below: 0 is a command, 1 the separator, 2 the information row and
// 3 Quit.
std::vector<MenuEntry> rows_with(std::string working_label, TrayAction first) {
  return {MenuEntry::Item{std::move(working_label), std::move(first)}, MenuEntry::Separator{},
          MenuEntry::Item{"No tickets", std::nullopt}, MenuEntry::Item{"Quit", ta::Quit{}}};
}

TEST(TrayMenu, BuildGivesCommandRowsTheirIdsAndInformationRowsNone) {
  FakeStatusItem item;
  const auto rows = rows_with("Start", ta::ToggleWorkingTime{});
  const TrayMenu menu = TrayMenu::build(item, rows);
  EXPECT_EQ(menu.entries, rows);
  // One slot per entry: empty for the separator, otherwise the row's position, even for the
  // disabled information row.
  EXPECT_EQ(menu.items, (std::vector<std::optional<size_t>>{0, std::nullopt, 2, 3}));
  const std::vector<si::MenuRow> expected = {
      si::MenuLabel{"working-time", "Start", si::Enabled::Yes},
      si::MenuSeparator{},
      si::MenuLabel{"", "No tickets", si::Enabled::No},
      si::MenuLabel{"quit", "Quit", si::Enabled::Yes},
  };
  EXPECT_EQ(item.menu(), expected);
}

TEST(TrayMenu, ARefusedRowIsLoggedAndKeepsItsPlace) {
  FakeStatusItem item;
  // Set before `build`, because the fake applies refusals only to later `set_menu` calls.
  item.refuse_rows({2});
  kq_log::Capture capture;
  const auto rows = rows_with("Start", ta::ToggleWorkingTime{});
  const TrayMenu menu = TrayMenu::build(item, rows);
  EXPECT_EQ(menu.items.size(), rows.size());
  EXPECT_TRUE(capture.contains(
      "WARN kq_menubar::tray::native: cannot add tray menu item error=\"refused\" row=2"))
      << capture.lines().size();
  // Row 3 still answers at its own position: the refusal of row 2 does not shift the rows after
  // it.
  EXPECT_TRUE(item.choose_row(3));
}

TEST(TrayMenu, LabelsAloneChangeNoStructureAndAreRetitledInPlace) {
  FakeStatusItem item;
  TrayMenu menu = TrayMenu::build(item, rows_with("Stop 0:00:01", ta::Stop{entry()}));
  auto next = rows_with("Stop 0:00:02", ta::Stop{entry()});
  // Asserted because `retitle` addresses rows by position, which makes sense only when both lists
  // have the same shape.
  ASSERT_TRUE(menu.same_structure(next));
  menu.retitle(item, next);
  // Three of the four labels are unchanged, so a single row is written.
  EXPECT_EQ(item.retitles(), (std::vector<Retitle>{{0, "Stop 0:00:02"}}));
  // The stored entries move on too, so the next comparison starts from the labels now shown.
  EXPECT_EQ(menu.entries, next);
  EXPECT_EQ(item.menu_writes(), 1u);

  // A different command, another payload, another kind or another length is a new structure.
  const auto other =
      kq_core::entry::EntryId{*kq_core::Uuid::parse("00000000-0000-0000-0000-000000000001")};
  // The labels equal the stored ones here, so the command alone, and in the next check its payload
  // alone, makes the difference.
  EXPECT_FALSE(menu.same_structure(rows_with("Stop 0:00:02", ta::Start{key(kKey)})));
  EXPECT_FALSE(menu.same_structure(rows_with("Stop 0:00:02", ta::Stop{other})));
  auto separator_first = next;
  std::swap(separator_first[0], separator_first[1]);
  EXPECT_FALSE(menu.same_structure(separator_first));
  auto info_instead = next;
  // Same label and same kind of row; losing the action is enough, since the row would have to
  // become disabled.
  info_instead[3] = MenuEntry::Item{"Quit", std::nullopt};
  EXPECT_FALSE(menu.same_structure(info_instead));
  auto shorter = next;
  shorter.pop_back();
  EXPECT_FALSE(menu.same_structure(shorter));
}

}  // namespace
}  // namespace kq_menubar::tray::native
