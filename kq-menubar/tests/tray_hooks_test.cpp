/*
 * Drives the tray hooks and their helpers with fakes in place of the menu bar, the window and the
 * clock, and checks what reaches the status item, the log and the list of sent actions. The
 * fixture's fake item is shared between test and harness, so a test sets state, connection or
 * time, flushes or ticks, and then reads the fake's write counters. Tests of later changes take a
 * baseline first, because start-up itself writes. In the other direction the fakes play menu
 * choices, clicks and focus changes, and `sent()` gives the actions that arrived since its
 * previous call.
 */
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_menubar/tray/icon.h>
#include <kq_platform/fake_status_item.h>
#include <kq_platform/tray_icon.h>

#include "tray_fixture.h"

namespace kq_menubar::ui::tray_hooks {
namespace {

using namespace std::chrono_literals;
using kq_desktop_client::conn::ConnectionState;
using kq_desktop_client::settings::PanelMode;
using kq_platform::fake_status_item::FakeStatusItem;
using kq_platform::status_item::Rect;
using kq_platform::window::WindowEvent;
using testing::TrayHarness;
namespace ta = tray::action::tray_action;
using tray::action::BookChoice;

// The lambda holds its own reference to the shared item, so what the tray writes can be read back
// through the fixture's `item`.
StatusItemMaker fake_maker(std::shared_ptr<FakeStatusItem> item) {
  return {[item]() -> kq_core::Result<StatusItem, std::string> { return StatusItem(item); }};
}

// Counts events whose message text matches exactly; level, target and fields do not matter.
// `capture.contains` is given a whole line with all of these instead.
size_t count(const kq_log::Capture& capture, std::string_view message) {
  size_t n = 0;
  for (const auto& event : capture.events()) n += event.message == message;
  return n;
}

// Both members exist before the test body builds its harness, so the start-up log is captured too,
// and they outlive the harness that writes to them.
class TrayHooks : public ::testing::Test {
 protected:
  std::shared_ptr<FakeStatusItem> item = std::make_shared<FakeStatusItem>();
  kq_log::Capture capture;
};

TEST_F(TrayHooks, StartsWithTheIconADashAndTheFixedRows) {
  TrayHarness tray(fake_maker(item), kq_i18n::Lang::De);
  ASSERT_TRUE(item->icon().has_value());
  EXPECT_EQ(item->icon()->width, 64u);
  EXPECT_EQ(item->icon_kind(), kq_platform::status_item::IconKind::Template);
  EXPECT_EQ(item->title(), "–");
  EXPECT_EQ(item->tooltip(), "Zeiterfassung –");
  // One separator and six commands. The size is asserted first because row 6 is indexed next, and
  // `std::get` throws if that row is not a text row.
  ASSERT_EQ(item->menu().size(), 7u);
  EXPECT_EQ(std::get<kq_platform::status_item::MenuLabel>(item->menu()[6]).label, "Beenden");
  EXPECT_EQ(count(capture, "tray icon created"), 1u);
  // Start-up's menu, then the first refresh's own (nothing was cached).
  EXPECT_EQ(item->menu_writes(), 2u);

  // Later renders of the root component make nothing again.
  tray.render();
  tray.render();
  EXPECT_EQ(count(capture, "tray icon created"), 1u);
  EXPECT_EQ(item->menu_writes(), 2u);
}

TEST_F(TrayHooks, ARunningTimerRetitlesOnceASecondWithoutRebuilding) {
  TrayHarness tray(fake_maker(item));
  tray.shared.state.set(testing::state_fixture("state_full.json"));
  tray.shared.now.set(kq_core::Instant::parse("2024-06-19T10:15:30Z").value());
  tray.flush();
  // Baselines come after the flush, since loading the state may itself rebuild the menu and write
  // the texts. The log is cleared for the same reason.
  const size_t menus = item->menu_writes();
  const size_t titles = item->title_writes();
  const size_t tooltips = item->tooltip_writes();
  const std::string first = item->title();
  capture.clear();

  // One write per tick, no more: after the second tick the title count is `titles + 2`. Checking
  // inside the loop catches a tick that writes twice followed by one that writes nothing.
  for (size_t second = 1; second <= 3; ++second) {
    tray.tick(1s);
    EXPECT_EQ(item->title_writes(), titles + second);
    EXPECT_EQ(item->tooltip_writes(), tooltips + second);
  }
  EXPECT_NE(item->title(), first);
  EXPECT_EQ(item->menu_writes(), menus);
  // The fake lists label changes made in place since the last `set_menu`, so together with the
  // unchanged menu count this shows that the existing rows were relabelled.
  EXPECT_FALSE(item->retitles().empty());
  EXPECT_EQ(count(capture, "rebuilding tray menu"), 0u);
}

TEST_F(TrayHooks, NothingRunningWritesNothingAsTheClockMoves) {
  TrayHarness tray(fake_maker(item));
  tray.shared.state.set(testing::state_fixture("state_minimal.json"));
  tray.flush();
  const size_t menus = item->menu_writes();
  const size_t titles = item->title_writes();
  const size_t tooltips = item->tooltip_writes();
  // Five seconds pass with no running timer in the state, so no text depends on the clock and no
  // title, tooltip or menu write is due.
  for (int second = 0; second < 5; ++second) tray.tick(1s);
  EXPECT_EQ(item->title_writes(), titles);
  EXPECT_EQ(item->tooltip_writes(), tooltips);
  EXPECT_EQ(item->menu_writes(), menus);
  EXPECT_TRUE(item->retitles().empty());
}

TEST_F(TrayHooks, ANewStructureRebuildsTheMenu) {
  TrayHarness tray(fake_maker(item));
  const size_t menus = item->menu_writes();
  capture.clear();
  // With no state loaded, a lost authorisation adds a separator, a warning and a retry command to
  // the seven fixed rows: 3 + 7 gives the 10 items in the log line below.
  tray.shared.conn.set(ConnectionState::Unauthorized{});
  tray.flush();
  EXPECT_EQ(item->menu_writes(), menus + 1);
  EXPECT_TRUE(capture.contains("TRACE kq_menubar::ui::tray_hooks: rebuilding tray menu items=10"));
  // The same value again: the same structure and labels, nothing to do.
  tray.shared.conn.set(ConnectionState::Unauthorized{});
  tray.flush();
  EXPECT_EQ(item->menu_writes(), menus + 1);
  EXPECT_TRUE(item->retitles().empty());
}

// Both joins the two panel texts with a dot, or shows just the one that exists. In these cases
// WorkingTime alone falls back to the day's total when the panel has no working text, which is how
// `neither` gives 3:10. Without a summary the title is a dash.
TEST(TrayTitle, FollowsThePanelMode) {
  kq_gnome_wasm::summary::Summary both;
  both.working.today_text = "3:10";
  both.panel.working = "1:02";
  both.panel.ticket = "#12 0:05";
  auto working_only = both;
  working_only.panel.ticket.reset();
  auto neither = both;
  // Clears both panel texts but keeps `working.today_text`, the value the fallback needs.
  neither.panel = {};
  struct Case {
    std::optional<kq_gnome_wasm::summary::Summary> summary;
    PanelMode mode;
    std::string title;
  };
  const std::vector<Case> cases = {
      {std::nullopt, PanelMode::Both, "–"},      {both, PanelMode::Both, "1:02 · #12 0:05"},
      {both, PanelMode::WorkingTime, "1:02"},    {both, PanelMode::Ticket, "#12 0:05"},
      {working_only, PanelMode::Both, "1:02"},   {working_only, PanelMode::Ticket, ""},
      {neither, PanelMode::WorkingTime, "3:10"}, {neither, PanelMode::Both, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tray_title(c.summary, c.mode), c.title)
        << (c.summary ? "summary" : "none") << " " << static_cast<int>(c.mode);
  }
}

TEST_F(TrayHooks, MenuChoicesBecomeTrayActions) {
  TrayHarness tray(fake_maker(item));
  // `choose` delivers an id even if no row has it, so unknown ids can be played. Ids are
  // case-sensitive: `quit` is an action, `Quit` is not.
  item->choose("quit");
  item->choose("book:working_time");
  item->choose("Quit");
  item->choose("row-1");
  EXPECT_EQ(tray.sent(),
            (std::vector<Action>{Action::Tray{ta::Quit{}},
                                 Action::Tray{ta::Book{BookChoice{BookChoice::WorkingTime{}}}}}));
  EXPECT_TRUE(
      capture.contains("WARN kq_menubar::ui::tray_hooks: unknown tray menu id id=\"Quit\""));
  // One warning each for `Quit` and `row-1`; neither adds to the two actions checked above.
  EXPECT_EQ(count(capture, "unknown tray menu id"), 2u);
}

TEST_F(TrayHooks, AClickSoonAfterAFocusLossHideIsIgnored) {
  TrayHarness tray(fake_maker(item));
  // The expected anchor is x = 1000 + 45 / 2 = 1022.5 and y = 0 + 24 = 24.
  const Rect icon{1000, 0, 45, 24};
  const auto toggle = Action{Action::ToggleWindowAt{1022.5, 24}};

  // Without a hide the click toggles the window under the icon's bottom centre.
  item->left_click(icon);
  EXPECT_EQ(tray.sent(), std::vector<Action>{toggle});
  EXPECT_TRUE(capture.contains("INFO kq_menubar::ui::tray_hooks: tray click x=1022.5 y=24"));

  // The click on the icon takes the focus from the shown window, which hides.
  tray.fake_window->show();
  // Showing the fake does not focus it, so it must gain the focus before it can lose it.
  tray.fake_window->set_key(true);
  tray.fake_window->set_key(false);
  EXPECT_FALSE(tray.fake_window->visible());
  // One millisecond short of the 400 ms limit, counted from the recorded hide on the harness's
  // clock.
  tray.clock.advance(399ms);
  item->left_click(icon);
  EXPECT_TRUE(tray.sent().empty());
  EXPECT_EQ(count(capture, "tray click right after the popover hid: ignored"), 1u);
  // The ignored click took the hide: the next one toggles at once.
  item->left_click(icon);
  EXPECT_EQ(tray.sent(), std::vector<Action>{toggle});

  // 400 ms after the hide is late enough.
  tray.fake_window->show();
  tray.fake_window->set_key(true);
  tray.fake_window->set_key(false);
  tray.clock.advance(400ms);
  item->left_click(icon);
  EXPECT_EQ(tray.sent(), std::vector<Action>{toggle});
}

TEST_F(TrayHooks, OnlyALossOfFocusWhileShownHidesTheWindow) {
  TrayHarness tray(fake_maker(item));
  // Losing the focus while hidden records nothing: the next click toggles.
  tray.fake_window->set_key(true);
  tray.fake_window->set_key(false);
  EXPECT_EQ(count(capture, "window focus"), 2u);
  EXPECT_TRUE(capture.contains("INFO kq_menubar::ui::tray_hooks: window focus focused=false"));
  // No time has passed since the focus loss, so a recorded hide would have swallowed this click.
  item->left_click({10, 0, 20, 20});
  EXPECT_EQ(tray.sent().size(), 1u);

  // A close request hides without a focus event: nothing recorded either.
  tray.fake_window->show();
  // The window was shown but not focused this time, so hiding it produces no focus loss to record.
  tray.fake_window->request_close();
  item->left_click({10, 0, 20, 20});
  EXPECT_EQ(tray.sent().size(), 1u);
}

TEST(TrayIcon, AnIconThatDoesNotDecodeGivesWayToTheFallback) {
  kq_log::Capture capture;
  // The first four bytes of the eight-byte PNG signature and nothing more, so decoding cannot
  // succeed.
  const std::vector<uint8_t> broken = {0x89, 'P', 'N', 'G'};
  const auto icon = tray::icon::tray_icon(broken);
  EXPECT_EQ(icon, kq_platform::tray_icon::fallback_icon());
  // Exactly one event: the failure is reported once, as a warning, and the caller still gets an
  // icon.
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].target, "kq_menubar::tray");
  EXPECT_EQ(capture.events()[0].message, "cannot decode the tray icon");
  EXPECT_EQ(capture.events()[0].level, kq_log::Level::Warn);
}

TEST(TrayClick, AHideRecordedAfterNowIsTooRecent) {
  auto [tx, rx] = kq_runtime::channel::channel<Action>();
  const kq_runtime::clock::SteadyTime now{std::chrono::seconds(100)};
  // Now minus the hide is -1 s, which counts as less than the 400 ms limit, so the click is
  // dropped. It still consumes the hide: `on_left_click` resets the caller's optional, so a hide
  // time ahead of the clock blocks one click and not the next.
  std::optional<kq_runtime::clock::SteadyTime> hidden_at = now + 1s;
  on_left_click({0, 0, 10, 10}, hidden_at, now, tx);
  EXPECT_FALSE(hidden_at.has_value());
  EXPECT_FALSE(rx.try_recv().has_value());
}

}  // namespace
}  // namespace kq_menubar::ui::tray_hooks
