// The overview tab: the connection and update banners, then the working time with the time
// account, the tracked tickets, the pages open in a browser but not tracked, and the day totals,
// all from the live summary. Stateless; every click becomes one action on the action queue.
//
// Main thread, inside a render under `App` (it reads `Shared`, `LiveSummary` and the action
// queue's sender from the context).
#pragma once

#include <kq_gnome_wasm/summary.h>
#include <kq_ui_kit/model/account.h>
#include <kq_web/component.h>
#include <kq_web/html.h>

#include <optional>

namespace kq_menubar::ui::overview {

using kq_gnome_wasm::summary::OpenPageSummary;
using kq_gnome_wasm::summary::TicketSummary;
using kq_gnome_wasm::summary::TimeAccountSummary;
using kq_gnome_wasm::summary::WorkingTimeSummary;

struct WorkingTimeProps {
  WorkingTimeSummary working;
  std::optional<kq_ui_kit::model::account::AccountLine> account;
  bool operator==(const WorkingTimeProps&) const = default;
};

struct TicketProps {
  TicketSummary ticket;
  bool operator==(const TicketProps&) const = default;
};

struct OpenPageProps {
  OpenPageSummary page;
  bool operator==(const OpenPageProps&) const = default;
};

// The account line of the working-time row; none without a time account.
std::optional<kq_ui_kit::model::account::AccountLine> account_line(
    const std::optional<TimeAccountSummary>& account);

kq_web::html::NodePtr Overview(const kq_web::component::NoProps&);
// The start/stop callbacks of these three do nothing while a service write is in flight.
kq_web::html::NodePtr WorkingTime(const WorkingTimeProps& props);
kq_web::html::NodePtr Ticket(const TicketProps& props);
kq_web::html::NodePtr OpenPage(const OpenPageProps& props);

}  // namespace kq_menubar::ui::overview
