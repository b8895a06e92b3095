// View model of one ticket row of the overview, filled by the host from the panel summary.
#pragma once

#include <kq_core/instant.h>
#include <kq_core/ticket.h>
#include <kq_core/units.h>

#include <optional>
#include <string>
#include <vector>

namespace kq_ui_kit::model::tickets {

struct TicketRow {
  // Counts as closed: shows the closed state pill unless `state` says merged or closed itself.
  bool closed = false;
  // The ticket key (text form of kq_core's TicketKey); rendered as "data-key".
  std::string key;
  // Link text and link tooltip.
  std::string title;
  // Short reference, first item of the meta line.
  std::string reference;
  // The ticket's web address, for the host; the link's address is the row view's `href`.
  std::string url;
  std::vector<std::string> labels;
  std::optional<std::string> milestone;
  // When the ticket's running timer started; present means running.
  std::optional<kq_core::Instant> started;
  kq_core::Minutes today;
  // Time estimate (the budget).
  std::optional<kq_core::Minutes> estimate;
  // Total time spent.
  std::optional<kq_core::Minutes> total;
  std::optional<kq_core::ticket::TicketState> state;
  // Names of other users working on the ticket now.
  std::vector<std::string> presence;

  bool operator==(const TicketRow&) const = default;
};

}  // namespace kq_ui_kit::model::tickets
