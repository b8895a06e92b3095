/*
 * Checks a status item fake as a menu's user would: rows go in through set_menu, choose_row plays
 * the click, and the id handler tells what was delivered.
 */
#include <gtest/gtest.h>
#include <kq_platform/fake_status_item.h>

namespace kq_platform::fake_status_item {
namespace {

using status_item::Enabled;
using status_item::MenuLabel;
using status_item::MenuSeparator;

TEST(FakeStatusItem, OnlyEnabledAcceptedRowsCanBeChosen) {
  FakeStatusItem item;
  std::vector<std::string> chosen;
  item.set_handlers({[&](std::string_view id) { chosen.emplace_back(id); }, nullptr});
  item.refuse_rows({3});
  const std::vector<status_item::MenuRow> rows = {
      MenuLabel{"quit", "Quit", Enabled::Yes}, MenuSeparator{},
      MenuLabel{"", "Info", Enabled::No},      MenuLabel{"refresh", "Refresh", Enabled::Yes},
      MenuLabel{"", "No id", Enabled::Yes},
  };
  EXPECT_EQ(item.set_menu(rows), (std::vector<RowError>{{3, "refused"}}));

  // Row 1 is a separator, row 2 is disabled, row 3 was refused, and 5 is past the end of the five
  // rows.
  const struct {
    size_t row;
    bool delivered;
  } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}, {4, true}, {5, false}};
  for (const auto& c : cases) EXPECT_EQ(item.choose_row(c.row), c.delivered) << c.row;
  // Row 4 has an empty id, so the handler gets one made from its index.
  EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "row-4"}));
}

TEST(FakeStatusItem, RetitlesApplyToTheCurrentMenuAndAreRecorded) {
  FakeStatusItem item;
  const std::vector<status_item::MenuRow> rows = {MenuSeparator{},
                                                  MenuLabel{"a", "old", Enabled::Yes}};
  (void)item.set_menu(rows);
  item.set_row_label(1, "new");
  item.set_row_label(0, "separator stays");
  item.set_row_label(7, "past the end");
  EXPECT_EQ(item.menu()[1], status_item::MenuRow(MenuLabel{"a", "new", Enabled::Yes}));
  EXPECT_EQ(item.menu()[0], status_item::MenuRow(MenuSeparator{}));
  // Calls that changed nothing are recorded too; the next set_menu clears the record but adds to
  // menu_writes.
  EXPECT_EQ(item.retitles().size(), 3u);
  (void)item.set_menu(rows);
  EXPECT_TRUE(item.retitles().empty());
  EXPECT_EQ(item.menu_writes(), 2u);
}

}  // namespace
}  // namespace kq_platform::fake_status_item
