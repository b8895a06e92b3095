/*
 * Connects the menu-bar icon to the shared reactive state and turns clicks on it into actions.
 * use_tray sets everything up once: it makes the status item, wraps it in a Tray and registers an
 * effect that reads the shared signals and passes their values to refresh. Clicks travel the other
 * way, from the item's handlers through on_menu_item and on_left_click to the action sender. The
 * left-click handler and the window handler share one optional time: a focus loss that hides the
 * window records it, and the next left click consumes it.
 */
#include <kq_i18n/translate.h>
#include <kq_log/log.h>
#include <kq_menubar/tray/icon.h>
#include <kq_menubar/tray/model.h>
#include <kq_menubar/ui/tray_hooks.h>
#include <kq_runtime/reactive.h>

#include <charconv>
#include <cstdlib>
#include <utility>

namespace kq_menubar::ui::tray_hooks {

namespace {

namespace rx = kq_runtime::reactive;
namespace si = kq_platform::status_item;
using kq_desktop_client::settings::PanelMode;
using kq_runtime::clock::SteadyTime;

// Shown while no state document is known.
constexpr std::string_view kNoTitle = "–";

// The shortest text that reads back as the same number.
std::string number_text(double value) {
  // The shortest form of a double takes at most 24 characters, so 32 bytes are enough.
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating null, so the string is built from the two pointers.
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

StatusItem make_status_item() {
  const auto* maker = rx::find_context<StatusItemMaker>();
  // A missing maker is turned into an error result, so it ends in the same log line and exit as a
  // maker that fails.
  auto made = maker != nullptr ? maker->make()
                               : kq_core::Result<StatusItem, std::string>(
                                     kq_core::Err(std::string("no status item maker")));
  if (!made.ok()) {
    KQ_LOG_ERROR(kTarget, "tray icon builder failed", kq_log::text("error", made.error()));
    // The program is a menu-bar item; without one it has nothing to offer. Ends without running
    // destructors of statics under the live main loop; log lines are already written.
    std::_Exit(EXIT_FAILURE);
  }
  return std::move(made).value();
}

}  // namespace

// Both joins the parts with a dot only when both exist: "3:20" and "ABC-1" give "3:20 · ABC-1".
// WorkingTime falls back to today's text when the panel has no working part; Both has no such
// fallback and gives an empty title when neither part is set.
std::string tray_title(const std::optional<Summary>& summary, PanelMode mode) {
  if (!summary) return std::string(kNoTitle);
  const auto& parts = summary->panel;
  switch (mode) {
    case PanelMode::WorkingTime:
      return parts.working.value_or(summary->working.today_text);
    case PanelMode::Ticket:
      return parts.ticket.value_or(std::string());
    case PanelMode::Both:
      if (parts.working && parts.ticket) return *parts.working + " · " + *parts.ticket;
      if (parts.working) return *parts.working;
      return parts.ticket.value_or(std::string());
  }
  // Reached when the mode matches none of the cases; without it the function would run off its
  // end.
  return std::string();
}

// Gives the item a menu, an icon and a placeholder title before the first refresh, using no
// summary and a connecting state. The menu built here is not kept in menu_.
Tray::Tray(StatusItem item, kq_i18n::Lang lang) : item_(std::move(item)), lang_(lang) {
  const auto rows = tray::model::menu_model(
      std::nullopt, kq_desktop_client::conn::ConnectionState::Connecting{}, std::nullopt, lang_);
  (void)tray::native::TrayMenu::build(*item_, rows);
  item_->set_icon(tray::icon::tray_icon(), si::IconKind::Template);
  item_->set_title(kNoTitle);
  KQ_LOG_INFO(kTarget, "tray icon created");
}

void Tray::refresh(const std::optional<Summary>& summary,
                   const kq_desktop_client::conn::ConnectionState& conn, PanelMode mode,
                   const std::optional<update::UpdateInfo>& update) {
  const auto rows = tray::model::menu_model(summary, conn, update, lang_);
  // Rows of the same structure only get new texts in the existing menu. The null test comes first
  // because there may be no kept menu to compare with.
  if (menu_ && menu_->same_structure(rows)) {
    menu_->retitle(*item_, rows);
  } else {
    KQ_LOG_TRACE(kTarget, "rebuilding tray menu", kq_log::number("items", uint64_t{rows.size()}));
    menu_ = tray::native::TrayMenu::build(*item_, rows);
  }

  std::string title = tray_title(summary, mode);
  // The tooltip is made from the title, so an unchanged title skips both. The menu has already
  // been brought up to date above.
  if (title == last_title_) return;
  item_->set_title(title);
  const std::string app = lang_.lookup("client-app-name");
  item_->set_tooltip(lang_.lookup("menu-tray-tooltip",
                                  kq_i18n::translate::Args().set("app", app).set("title", title)));
  // Moved last, since the tooltip still needs the text.
  last_title_ = std::move(title);
}

void on_menu_item(std::string_view id, const actions::Sender& actions) {
  KQ_LOG_TRACE(kTarget, "tray menu event", kq_log::text("id", id));
  auto command = tray::native::parse_menu_id(id);
  // An id that does not parse is logged and dropped; no action is sent for it.
  if (!command) {
    KQ_LOG_WARN(kTarget, "unknown tray menu id", kq_log::text("id", id));
    return;
  }
  actions.send(Action::Tray{std::move(*command)});
}

void on_left_click(const si::Rect& icon, std::optional<SteadyTime>& hidden_at, SteadyTime now,
                   const actions::Sender& actions) {
  // Takes the recorded time and clears it in one step, so one hide can swallow at most one click,
  // even when that click is ignored. Without the check, a click that took the focus from the
  // window and so hid it would open it again.
  const std::optional<SteadyTime> hidden = std::exchange(hidden_at, std::nullopt);
  // A recorded hide after `now` cannot be measured; it is treated as too recent.
  if (hidden && (now < *hidden || now - *hidden < kClickAfterHide)) {
    KQ_LOG_INFO(kTarget, "tray click right after the popover hid: ignored");
    return;
  }
  // The point is centred across the icon and one icon height past its y: x 100, y 0, width 24,
  // height 22 give (112, 22).
  const double x = icon.x + icon.width / 2.0;
  const double y = icon.y + icon.height;
  KQ_LOG_INFO(kTarget, "tray click", kq_log::display("x", number_text(x)),
              kq_log::display("y", number_text(y)));
  actions.send(Action::ToggleWindowAt{x, y});
}

void on_window_event(kq_platform::window::WindowEvent event,
                     kq_platform::window::WindowPort& window, std::optional<SteadyTime>& hidden_at,
                     SteadyTime now) {
  using kq_platform::window::WindowEvent;
  if (event != WindowEvent::FocusGained && event != WindowEvent::FocusLost) return;
  const bool focused = event == WindowEvent::FocusGained;
  KQ_LOG_INFO(kTarget, "window focus", kq_log::flag("focused", focused));
  // A window that is already hidden records no time, so losing focus then does not make the next
  // click on the icon count as too recent.
  if (!focused && window.visible()) {
    window.hide();
    hidden_at = now;
  }
}

void use_tray(const Shared& shared, const SummaryMemo& summary, const actions::Sender& actions,
              const Window& window) {
  rx::use_once([&] {
    auto tray = std::make_shared<Tray>(make_status_item(), shared.lang);
    rx::provide_context<StatusItem>(tray->item());

    // Reading with get() inside the effect subscribes it to all four signals, so a change of one
    // runs refresh again. The captured pointer keeps the Tray alive as long as the effect.
    rx::create_effect([tray, shared, summary] {
      const auto& current = summary.get();
      const auto& conn = shared.conn.get();
      const PanelMode mode = shared.settings.get().panel_mode;
      const auto& update = shared.update.get();
      tray->refresh(current, conn, mode, update);
    });

    // Both handlers outlive this block and must see the same value, hence the shared ownership.
    auto hidden_at = std::make_shared<std::optional<SteadyTime>>();
    // A plain pointer: the executor's clock must outlive both handlers.
    const kq_runtime::clock::Clock* clock = &rx::Runtime::current().executor().clock();
    tray->item()->set_handlers({[actions](std::string_view id) { on_menu_item(id, actions); },
                                [hidden_at, clock, actions](si::Rect icon) {
                                  on_left_click(icon, *hidden_at, clock->steady_now(), actions);
                                }});
    // The window holds its handler: a plain pointer back to it, the window lives for the run.
    kq_platform::window::WindowPort* port = window.get();
    window->set_event_handler([port, hidden_at, clock](kq_platform::window::WindowEvent event) {
      on_window_event(event, *port, *hidden_at, clock->steady_now());
    });
  });
}

}  // namespace kq_menubar::ui::tray_hooks
