// The status-item hook with the real StatusNotifierItem on the private session bus, read and
// clicked by a fake watcher and panel host as a panel would.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_menubar/tray/model.h>
#include <kq_menubar/tray/native.h>
#include <kq_platform/status_item_linux.h>
#include <kq_platform/tray_icon.h>
#include <kq_platform_testing/sni_bus.h>

#include "tray_fixture.h"

namespace kq_menubar::ui::tray_hooks {
namespace {

using namespace kq_platform::sni_bus;
using kq_platform::status_item_linux::LinuxStatusItem;

class TrayOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("kq-menubar-tray-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    temp_dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + temp_dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  StatusItemMaker maker() {
    return {[this]() -> kq_core::Result<StatusItem, std::string> {
      auto item = LinuxStatusItem::create({"app.example.menubar",
                                           std::string(kq_platform::tray_icon::symbolic_svg()),
                                           temp_dir_ + "/icons"});
      if (!item.ok()) return kq_core::Err(std::string("no item"));
      bus_name_ = (*item)->bus_name();
      return StatusItem(std::move(item).value());
    }};
  }

  std::string temp_dir_;
  std::string bus_name_;
};

size_t warnings(const kq_log::Capture& capture, std::string_view message) {
  size_t n = 0;
  for (const auto& event : capture.events()) {
    n += event.level == kq_log::Level::Warn && event.message == message;
  }
  return n;
}

TEST_F(TrayOnTheBus, APanelThatComesLaterShowsTheMenuAndEveryRowSendsItsCommand) {
  kq_log::Capture capture;
  testing::TrayHarness tray(maker());
  tray.shared.state.set(testing::state_fixture("state_full.json"));
  tray.shared.now.set(kq_core::Instant::parse("2024-06-19T10:15:30Z").value());
  tray.shared.conn.set(kq_desktop_client::conn::ConnectionState::Connected{});
  tray.flush();

  // No panel yet: one warning, and the program goes on.
  constexpr std::string_view kNoWatcher = "no status notifier watcher: the tray icon is not shown";
  EXPECT_TRUE(iterate_until([&] { return warnings(capture, kNoWatcher) > 0; }));
  iterate_for(100ms);
  EXPECT_EQ(warnings(capture, kNoWatcher), 1u);

  FakeWatcher watcher;
  FakeHost host;
  ASSERT_TRUE(iterate_until([&] { return !watcher.registrations.empty(); }));
  EXPECT_EQ(watcher.registrations, std::vector<std::string>{bus_name_});

  const auto rows = tray::model::menu_model(tray.live.peek(), tray.shared.conn.peek(), std::nullopt,
                                            kq_i18n::Lang::En);
  const std::vector<LayoutRow> layout = host.wait_for_layout(bus_name_);
  ASSERT_EQ(layout.size(), rows.size());
  size_t commands = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto* row = rows[i].item();
    if (row == nullptr) {
      EXPECT_EQ(layout[i].type, "separator") << i;
      continue;
    }
    EXPECT_EQ(layout[i].type, "standard") << i;
    EXPECT_EQ(layout[i].enabled, row->action.has_value()) << row->label;
    host.click(bus_name_, layout[i].id);
    // A disabled row sends nothing: clicks are handled in order, so the next enabled row's
    // click brings that row's command alone.
    if (!row->action) continue;
    ++commands;
    std::vector<Action> sent;
    ASSERT_TRUE(iterate_until([&] {
      for (Action& action : tray.sent()) sent.push_back(std::move(action));
      return !sent.empty();
    })) << row->label;
    EXPECT_EQ(sent, std::vector<Action>{Action::Tray{*row->action}}) << row->label;
  }
  // The working time (2), two tickets, one open page and the six fixed rows at least.
  EXPECT_GE(commands, 14u);
  ASSERT_TRUE(rows.back().item() != nullptr && rows.back().item()->action) << "a last sentinel";
  EXPECT_EQ(warnings(capture, "unknown tray menu id"), 0u);

  // The title reached the panel too.
  EXPECT_EQ(host.string_property(bus_name_, "Title"),
            tray_title(tray.live.peek(), tray.shared.settings.peek().panel_mode));
}

}  // namespace
}  // namespace kq_menubar::ui::tray_hooks
