// The recent activity as sections by day ("kq-activity", "kq-activity-day"), one list item per
// entry ("kq-activity-row", "data-kind") with a coloured badge, the clock time, what it is about
// ("kq-activity-target") and a detail line ("kq-activity-detail"); "kq-activity-empty" when there
// is nothing, and a show-all button ("kq-activity-all") when the host asks for one. ForgeLink is
// the link to a ticket on its forge ("kq-activity-forge"); a click never navigates, it hands the
// URL to `onopen`.
//
// The list calls `link` while it renders, once per entry that has a ticket, each call inside a
// child instance of its own keyed by the entry: components the closure renders with child() (a
// ForgeLink, say, under any fixed key) are unique per entry even when tickets repeat.
#pragma once

#include <kq_ui_kit/model/activity.h>
#include <kq_web/component.h>
#include <kq_web/html.h>

#include <string>
#include <tuple>
#include <vector>

namespace kq_ui_kit::activity {

struct ActivityListProps {
  std::vector<model::activity::ActivityDay> days;
  // Absent (empty handle): no show-all button.
  kq_web::component::Callback<> on_show_all;
  // Draws the link of an entry's ticket; absent: the target is plain text.
  kq_web::component::RenderCallback<model::activity::ActivityTicket> link;

  bool operator==(const ActivityListProps&) const = default;
  auto callbacks() const { return std::tie(on_show_all, link); }
};

kq_web::html::NodePtr ActivityList(const ActivityListProps& props);

struct ForgeLinkProps {
  model::activity::ActivityTicket ticket;
  // Called with the ticket's URL when the link is clicked.
  kq_web::component::Callback<std::string> onopen;

  bool operator==(const ForgeLinkProps&) const = default;
  auto callbacks() const { return std::tie(onopen); }
};

kq_web::html::NodePtr ForgeLink(const ForgeLinkProps& props);

}  // namespace kq_ui_kit::activity
