// The card of the day's working time (id "kq-working-time"): start/stop and booking buttons
// (hook "kq-wt"), a sub line (since when, this week's total), today's or the running time
// ("kq-wt-today", "kq-wt-elapsed"), and the time-account grid when there is an account.
#pragma once

#include <kq_core/instant.h>
#include <kq_core/units.h>
#include <kq_ui_kit/model/account.h>
#include <kq_web/component.h>
#include <kq_web/html.h>

#include <optional>
#include <string>
#include <tuple>

namespace kq_ui_kit::working_time {

struct WorkingTimeRowProps {
  // Running since; present means running.
  std::optional<kq_core::Instant> started;
  // Preformatted local start time.
  std::optional<std::string> since;
  kq_core::Minutes today;
  // Running time to show instead of `now` - `started`.
  std::optional<kq_core::Seconds> today_elapsed;
  std::optional<kq_core::Minutes> week;
  kq_core::Instant now;
  // Stopping the working time also stops the ticket timers (says so in the stop tooltip).
  bool stop_cascades = false;
  // The grid is shown when present.
  std::optional<model::account::AccountLine> account;
  bool booking_open = false;
  kq_web::component::Callback<> on_toggle;
  kq_web::component::Callback<> on_book;
  // Rendered last inside the card; null renders nothing.
  kq_web::html::NodePtr children;

  bool operator==(const WorkingTimeRowProps&) const = default;
  auto callbacks() const { return std::tie(on_toggle, on_book); }
};

kq_web::html::NodePtr WorkingTimeRow(const WorkingTimeRowProps& props);

}  // namespace kq_ui_kit::working_time
