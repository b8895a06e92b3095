// The footer with today's and yesterday's totals (id "kq-footer", "kq-total-today"), and the
// host's element at its end.
#pragma once

#include <kq_core/units.h>
#include <kq_web/html.h>

namespace kq_ui_kit::totals {

struct DayTotalsProps {
  // Rendered at the end of the footer; null renders nothing.
  kq_web::html::NodePtr children;
  kq_core::Minutes today;
  kq_core::Minutes yesterday;

  bool operator==(const DayTotalsProps&) const = default;
};

kq_web::html::NodePtr DayTotals(const DayTotalsProps& props);

}  // namespace kq_ui_kit::totals
