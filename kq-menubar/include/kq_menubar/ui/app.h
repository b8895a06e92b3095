// The window's root component `App` and its tab shell.
//
// On its first render `App` wires the application together: the shared state, the three command
// queues with their consumers (poll loop, event-socket driver, action dispatcher), the reconnect
// effect, the start-up hook, the live summary and the status item. Every render draws the shell:
// the header with four tab buttons and the close button, the message bar and the active tab.
//
// Main thread only. `App` is never unmounted: what it makes lives until the process ends.
#pragma once

#include <kq_gnome_wasm/summary.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/poll.h>
#include <kq_menubar/state.h>
#include <kq_runtime/reactive.h>
#include <kq_web/component.h>
#include <kq_web/html.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kq_menubar::ui {

// The summary of the latest state document at the current clock second, computed once for every
// reader (the window's views and the status item); none while no state document is known.
struct LiveSummary {
  kq_runtime::reactive::Memo<std::optional<kq_gnome_wasm::summary::Summary>> memo;
};

// Told once, at the end of App's first render, what App has wired: for tests and tools that
// drive the window from outside. Optional: App looks for it among its context values.
struct AppObserver {
  std::function<void(const Shared&, const poll::Sender&, const actions::Sender&)> wired;
};

// Requires the context values `Startup` and `Window`; provides `Shared`, `Lang`, the senders of
// the three queues and `LiveSummary` to everything below it.
kq_web::html::NodePtr App(const kq_web::component::NoProps&);

struct TabProps {
  std::string label;  // already looked up
  uint8_t tab = 0;    // the tab the button selects
  uint8_t current = 0;
  bool operator==(const TabProps&) const = default;
};
// One tab button; a click selects its tab (also when it is the current one).
kq_web::html::NodePtr Tab(const TabProps& props);

// The message bar: a button whose text is the notice as plain text, red for an error and green
// otherwise; pressing it (a click, or Enter or Space once focused) dismisses it. Nothing without a
// notice.
kq_web::html::NodePtr NoticeBar(const kq_web::component::NoProps&);

}  // namespace kq_menubar::ui
