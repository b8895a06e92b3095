// The menu-bar presence: the status item with its icon, its title (the running time as the panel
// mode asks), its tooltip and its native menu, kept current by one effect; the menu's commands
// and the icon's left click become actions on the action queue; and the window's focus handler,
// which hides the window when it loses the focus and tells the click handler when it did.
//
// A left click on the icon toggles the window under the icon. Clicking the icon while the window
// is shown first takes the focus from the window, which hides it; the click that follows would
// show it again at once. So a click within 400 ms of a hide on loss of focus is ignored.
//
// Main thread only: the hook, its effect and the three handlers run there. Everything the hook
// makes lives as long as the root component, that is for the whole run.
#pragma once

#include <kq_desktop_client/conn.h>
#include <kq_desktop_client/settings.h>
#include <kq_gnome_wasm/summary.h>
#include <kq_i18n/lang.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/state.h>
#include <kq_menubar/tray/native.h>
#include <kq_menubar/update.h>
#include <kq_menubar/window.h>
#include <kq_platform/status_item.h>
#include <kq_platform/window.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/reactive.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kq_menubar::ui::tray_hooks {

using kq_gnome_wasm::summary::Summary;
// The live summary's memo (what `LiveSummary` wraps): none while no state document is known.
using SummaryMemo = kq_runtime::reactive::Memo<std::optional<Summary>>;

inline constexpr std::string_view kTarget = "kq_menubar::ui::tray_hooks";

// The status item's handle, also provided as a context value of the root component.
using StatusItem = std::shared_ptr<kq_platform::status_item::StatusItemPort>;

// How the status item is made: a context value the launch provides (the StatusNotifierItem on the
// session bus), tests their fakes. A failure is the reason's text.
struct StatusItemMaker {
  std::function<kq_core::Result<StatusItem, std::string>()> make;
};

// The instant of the monotonic clock at which the window last hid itself on a loss of focus:
// written by the focus handler, taken (and cleared) by the click handler.
using HiddenAt = std::shared_ptr<std::optional<kq_runtime::clock::SteadyTime>>;

// A click this soon after a hide on loss of focus is the click that caused the hide.
inline constexpr std::chrono::milliseconds kClickAfterHide{400};

// The title beside the icon: "–" while there is no summary; otherwise the working-time piece (or
// today's working time), the running-ticket piece (or nothing), or both joined by " · ".
std::string tray_title(const std::optional<Summary>& summary,
                       kq_desktop_client::settings::PanelMode mode);

// The status item as the refresh effect keeps it: the menu last built and the title last written.
class Tray {
 public:
  // Gives the item its start menu (the fixed rows), the tray icon as a template image and the
  // title "–". The menu built here is not remembered, so the first refresh builds a new one.
  Tray(StatusItem item, kq_i18n::Lang lang);

  // Applies the current values: the menu is retitled in place while its structure stays,
  // rebuilt otherwise (TRACE "rebuilding tray menu"); title and tooltip are written only when the
  // title changed.
  void refresh(const std::optional<Summary>& summary,
               const kq_desktop_client::conn::ConnectionState& conn,
               kq_desktop_client::settings::PanelMode mode,
               const std::optional<update::UpdateInfo>& update);

  const StatusItem& item() const { return item_; }

 private:
  StatusItem item_;
  kq_i18n::Lang lang_;
  std::optional<tray::native::TrayMenu> menu_;
  std::string last_title_;
};

// A chosen menu item: its id becomes `Action::Tray` on the queue; an id that names no command is
// logged (WARN "unknown tray menu id") and sends nothing.
void on_menu_item(std::string_view id, const actions::Sender& actions);

// A left click on the icon: takes `hidden_at`; within 400 ms of it (or when it lies after `now`)
// the click is ignored, otherwise the window toggles under the icon's bottom centre.
void on_left_click(const kq_platform::status_item::Rect& icon,
                   std::optional<kq_runtime::clock::SteadyTime>& hidden_at,
                   kq_runtime::clock::SteadyTime now, const actions::Sender& actions);

// The window lost or gained the focus: a loss while the window is shown hides it and records
// `now` in `hidden_at`. Other events change nothing.
void on_window_event(kq_platform::window::WindowEvent event,
                     kq_platform::window::WindowPort& window,
                     std::optional<kq_runtime::clock::SteadyTime>& hidden_at,
                     kq_runtime::clock::SteadyTime now);

// The hook, called by the root component on every render; only the first call does any work.
// A status item that cannot be made ends the program ("tray icon builder failed").
void use_tray(const Shared& shared, const SummaryMemo& summary, const actions::Sender& actions,
              const Window& window);

}  // namespace kq_menubar::ui::tray_hooks
