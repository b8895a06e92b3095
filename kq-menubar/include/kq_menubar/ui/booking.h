// The booking form (Book tab): a target (the working time or a tracked ticket), a typed duration
// previewed live with the day it will be booked on, an optional note, and submit, which queues
// one `Book` action. A booking target waiting in `Shared::book_choice` is taken over and cleared.
//
// Main thread, inside a render under `App` (it reads `Shared`, `LiveSummary` and the action
// queue's sender). Its three fields live as long as the form: leaving the tab drops them.
#pragma once

#include <kq_core/civil_date.h>
#include <kq_core/units.h>
#include <kq_i18n/lang.h>
#include <kq_web/component.h>
#include <kq_web/html.h>

#include <string>
#include <string_view>

namespace kq_menubar::ui::booking {

inline constexpr std::string_view kWorkingTime = "working_time";

struct Preview {
  std::string text;
  std::string_view css;
  bool readable = false;  // the duration reads: it may be booked
  bool operator==(const Preview&) const = default;
};

// How `duration` reads with `day_minutes` to a day, a date without a year completed from `today`.
Preview preview(std::string_view duration, kq_core::Minutes day_minutes, kq_core::CivilDate today,
                kq_i18n::Lang lang);

kq_web::html::NodePtr BookingForm(const kq_web::component::NoProps&);

}  // namespace kq_menubar::ui::booking
