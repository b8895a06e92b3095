// One ticket of the overview: start/stop and booking buttons, the title as a link, a meta line
// (reference, key pill; with details: milestone, state pill, total, labels), today's or the
// running time, the host's star, and with details a budget bar and who else works on it.
//
// Hook classes: "{hook}-ticket" (root, with "data-key" and "data-running"), "{hook}-title",
// "{hook}-pill", "{hook}-state", "{hook}-today", "{hook}-elapsed", "{hook}-presence"; the buttons
// get the same hook. A click on the title never navigates: it calls `on_open`.
#pragma once

#include <kq_core/instant.h>
#include <kq_core/units.h>
#include <kq_ui_kit/model/tickets.h>
#include <kq_web/component.h>
#include <kq_web/html.h>

#include <optional>
#include <string>
#include <tuple>

namespace kq_ui_kit::ticket_row {

struct TicketRowViewProps {
  model::tickets::TicketRow row;
  // The clock's current time; the running time is `now` - the row's `started`.
  kq_core::Instant now;
  std::string hook;
  // Draw the row as a card (border while idle, blue ring while running).
  bool card = false;
  // Show milestone, state pill, total, labels, budget bar and presence.
  bool details = false;
  // "href" of the title link.
  std::string href;
  // Preformatted local start time, shown under the running time.
  std::optional<std::string> since;
  // Text of the key pill.
  std::optional<std::string> pill;
  // Running time to show instead of `now` - `started`.
  std::optional<kq_core::Seconds> elapsed;
  bool booking_open = false;
  kq_web::component::Callback<> on_toggle;
  kq_web::component::Callback<> on_book;
  kq_web::component::Callback<> on_open;
  // Trailing slot (the host's star button); null renders nothing.
  kq_web::html::NodePtr star;
  // Rendered last, below everything; null renders nothing.
  kq_web::html::NodePtr children;

  bool operator==(const TicketRowViewProps&) const = default;
  auto callbacks() const { return std::tie(on_toggle, on_book, on_open); }
};

kq_web::html::NodePtr TicketRowView(const TicketRowViewProps& props);

}  // namespace kq_ui_kit::ticket_row
