/*
 * Shows the activity feed as a list of days with one row per event. The Activity component reads
 * the feed from the shared signals and draws a waiting text, an error box or the list. For the
 * list, build_days groups the events by local date, and row_of makes each row from a badge, a
 * target, an action text and a device text. The functions below the component take feed, device,
 * zone and language as arguments and read no signals. Links in the rows send an OpenUrl action to
 * the action queue.
 */
#include <kq_core/ids.h>
#include <kq_core/overloaded.h>
#include <kq_i18n/translate.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/activity.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_ui_kit/activity.h>
#include <kq_ui_kit/kit.h>

#include <set>
#include <string>
#include <utility>

namespace kq_menubar::ui::activity {

namespace rx = kq_runtime::reactive;
using kq_core::activity::ActivityEvent;
using kq_core::activity::ActivityKind;
using kq_core::activity::ActivityResponse;
using kq_core::activity::ActivityTarget;
using kq_core::proto::DeviceKind;
using kq_i18n::Lang;
using kq_i18n::translate::Args;
using kq_ui_kit::model::activity::ActivityDay;
using kq_ui_kit::model::activity::ActivityRow;
using kq_ui_kit::model::activity::ActivityTicket;
using kq_web::component::NoProps;
using kq_web::html::Element;
using kq_web::html::NodePtr;

namespace {

// How one kind of event is shown. The icon and kind go into the row; the two message ids are
// chosen between in action_text.
struct Badge {
  std::string_view kind;
  std::string_view icon;
  std::string_view message;      // the entry began on the event's day (or is not known)
  std::string_view message_for;  // it began on another day, named in the text
  bool minutes = true;           // the duration in hours and minutes, else with seconds
};

Badge badge(const ActivityKind& kind) {
  return std::visit(
      kq_core::Overloaded{
          [](const ActivityKind::Started&) {
            // Both messages are the same because a start is not shown with another day; minutes is
            // false here, which rules out the dated text.
            return Badge{"started", "\u25B6\uFE0E", "core-activity-started",
                         "core-activity-started", false};
          },
          [](const ActivityKind::Stopped&) {
            return Badge{"stopped", "\u25A0", "core-activity-stopped", "core-activity-stopped",
                         false};
          },
          [](const ActivityKind::Booked&) {
            // minutes keeps its default of true, so the duration has no seconds and the dated
            // message can be used.
            return Badge{"booked", "+", "core-activity-booked", "core-activity-booked-for"};
          },
          [](const ActivityKind::Corrected&) {
            return Badge{"corrected", "\u2212", "core-activity-corrected",
                         "core-activity-corrected-for"};
          },
          [](const ActivityKind::Deleted&) {
            return Badge{"deleted", "\u2715", "core-activity-deleted", "core-activity-deleted-for"};
          },
      },
      static_cast<const ActivityKind::variant&>(kind));
}

std::string_view device_message(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::BrowserExtension:
      return "core-device-browser";
    case DeviceKind::Gnome:
      return "core-device-gnome";
    case DeviceKind::Macos:
      return "core-device-macos";
    case DeviceKind::Linux:
      return "core-device-linux";
    case DeviceKind::Cosmic:
      return "core-device-cosmic";
    case DeviceKind::Web:
      return "core-device-web";
    case DeviceKind::Other:
      break;
  }
  // Reached for Other and for a value outside the enum, so a device has a text in either case.
  return "core-device-other";
}

std::optional<std::string> device_text(const ActivityEvent& event, const ActivityResponse& feed,
                                       const std::optional<kq_core::Uuid>& own, Lang lang) {
  if (!event.device) return std::nullopt;
  // This device is tested first, so its own events do not need an entry in the feed's device list.
  if (own && *event.device == *own) return lang.lookup("core-activity-this-device");
  // A nil id stands for the service itself and is not looked up among the devices.
  if (event.device->is_nil()) return lang.lookup("core-activity-via-service");
  for (const auto& device : feed.devices) {
    if (device.id != *event.device) continue;
    return lang.lookup(
        "core-activity-via",
        Args().set("kind", lang.lookup(device_message(device.kind))).set("name", device.name));
  }
  // A device that the feed does not list adds nothing to the row, rather than a bare id.
  return std::nullopt;
}

std::string action_text(const ActivityEvent& event, const Badge& b,
                        const std::optional<kq_core::CivilDate>& other_day, Lang lang) {
  auto duration = event.kind.duration();
  // An event without a duration takes the plain message, with no arguments.
  if (!duration) return lang.lookup(b.message);
  // The correction's text carries its own minus sign: a duration sent as negative would read
  // "−-0:30", so its size is what is shown.
  if (b.kind == "corrected" && duration->count < 0) duration = -*duration;
  // The count is in seconds, and the integer division drops the rest: 5400 gives 90 minutes, and
  // 119 gives 1.
  const std::string text = b.minutes
                               ? kq_ui_kit::minutes_text(kq_core::Minutes{duration->count / 60})
                               : kq_ui_kit::seconds_text(*duration);
  Args args;
  args.set("duration", text);
  // The date is added only when the entry began on another day and the badge shows minutes, so
  // started and stopped events keep the plain message.
  if (other_day && b.minutes) {
    args.set("date", lang.date(*other_day));
    return lang.lookup(b.message_for, args);
  }
  return lang.lookup(b.message, args);
}

ActivityRow row_of(const ActivityEvent& event, const ActivityResponse& feed,
                   const std::optional<kq_core::Uuid>& own, const kq_core::env::LocalTz& zone,
                   Lang lang) {
  // Both times are converted in the same zone, since the comparison below is between local dates.
  // An entry begun on the 3rd and booked on the 4th gets the 3rd as its other day; one booked on
  // the 3rd gets none.
  const auto at = zone.to_local(event.at);
  std::optional<kq_core::CivilDate> other_day;
  if (event.entry_start) {
    const auto began = zone.local_date(*event.entry_start);
    if (began != at.date) other_day = began;
  }
  const Badge b = badge(event.kind);

  ActivityRow row;
  // One entry can appear as started, stopped and booked, so the kind is part of the id. build_days
  // handles the repeats that still remain.
  row.id = event.entry.to_string() + "-" + std::string(b.kind);
  row.kind = b.kind;
  row.icon = b.icon;
  // The hour has no leading zero but the minute is padded, as in 9:05.
  row.time =
      std::to_string(at.hour) + ":" + (at.minute < 10 ? "0" : "") + std::to_string(at.minute);
  std::visit(kq_core::Overloaded{
                 [&](const ActivityTarget::WorkingTime&) {
                   row.target = lang.lookup("core-activity-working-time");
                 },
                 [&](const ActivityTarget::Ticket& t) {
                   const std::string title = t.title.value_or("");
                   // Without a title the reference stands alone, with no trailing space.
                   row.target = title.empty() ? t.reference : t.reference + " " + title;
                   // Only a key that parses gives the row a ticket, because the web address comes
                   // from the parsed key. Otherwise the row keeps its text and has no link.
                   if (auto ref = kq_core::ids::TicketKey::parse(t.key)) {
                     row.ticket = ActivityTicket{t.key, t.reference, title, ref.value().web_url()};
                   }
                 },
             },
             static_cast<const ActivityTarget::variant&>(event.target));
  row.detail = action_text(event, b, other_day, lang);
  // The device text goes after the action text, behind a middle dot; without one the detail ends
  // with the action.
  if (auto device = device_text(event, feed, own, lang)) row.detail += " \u00B7 " + *device;
  return row;
}

}  // namespace

std::vector<ActivityDay> build_days(const ActivityResponse& feed,
                                    const std::optional<kq_core::Uuid>& own_device,
                                    const kq_core::env::LocalTz& zone, kq_core::Instant now,
                                    Lang lang) {
  const kq_core::CivilDate today = zone.local_date(now);
  // If there is no previous day the value is empty and equals no date, so the label falls through
  // to the written date.
  const std::optional<kq_core::CivilDate> yesterday = today.plus_days(-1);

  std::vector<ActivityDay> days;
  std::set<std::string, std::less<>> ids;  // of the last section
  for (const auto& event : feed.events) {
    ActivityRow row = row_of(event, feed, own_device, zone, lang);
    const kq_core::CivilDate date = zone.local_date(event.at);
    // Only the last section is compared, so the feed's order is kept and events of one day must
    // stand together. A date that came back after another one would open a second section.
    if (days.empty() || days.back().date != date) {
      std::string label = date == today       ? lang.lookup("ui-activity-today")
                          : date == yesterday ? lang.lookup("ui-activity-yesterday")
                                              : lang.date(date);
      days.push_back(ActivityDay{date, std::move(label), {}});
      // Ids need to be unique within a section only, so the set starts again with each day.
      ids.clear();
    }
    // One time entry can have two events of a kind (stopped, resumed, stopped again): the row
    // keys of a section must stay unique, so a repeat carries its position.
    for (std::string base = row.id; !ids.insert(row.id).second;) {
      // The row is not in the list yet, so the size is its own position: a second "x-stopped"
      // after three rows becomes "x-stopped#3". If that is taken as well, the suffix is added
      // again; the id grows each round, so the loop ends.
      row.id = base + "#" + std::to_string(days.back().rows.size());
      base = row.id;
    }
    days.back().rows.push_back(std::move(row));
  }
  return days;
}

NodePtr Activity(const NoProps&) {
  const Shared& shared = rx::use_context<Shared>();
  const auto& queue = rx::use_context<actions::Sender>();
  // get subscribes the component, so a new feed or state document draws it again.
  const auto& feed = shared.activity.get();
  const auto& state = shared.state.get();
  // The link callback keeps its identity across renders, so the list is not redrawn for it.
  auto& link = rx::Hooks::current().use<kq_web::component::RenderCallback<ActivityTicket>>([] {
    return kq_web::component::RenderCallback<ActivityTicket>(
        [](ActivityTicket) { return kq_web::html::nothing(); });
  });
  // The body is replaced on every render, so the list calls the current one through an unchanged
  // callback. The first body, which draws nothing, is gone before the list can use it.
  link.replace([queue](ActivityTicket ticket) {
    return kq_web::component::child(
        kq_ui_kit::activity::ForgeLink,
        kq_ui_kit::activity::ForgeLinkProps{
            std::move(ticket),
            [queue](std::string url) { queue.send(Action::OpenUrl{std::move(url)}); }},
        "forge");
  });

  // An empty optional means that no answer has arrived yet, unlike an answer that holds an error,
  // which is handled next.
  if (!feed) {
    return Element("p")
        .attr("class", "mt-6 text-center " + std::string(kq_ui_kit::classes::kMutedText))
        .text(shared.lang.lookup("client-connecting"))
        .build();
  }
  if (!feed->ok()) {
    return Element("p")
        .attr("id", "kq-activity-unavailable")
        .attr("class",
              "rounded border border-amber-300 bg-amber-50 px-2 py-1 text-sm text-amber-900 "
              "dark:border-amber-700 dark:bg-amber-950 dark:text-amber-100")
        .text(
            shared.lang.lookup("client-activity-unavailable", Args().set("message", feed->error())))
        .build();
  }
  // Until there is a state document the own device is unknown, and no row is marked as this
  // device.
  std::optional<kq_core::Uuid> own;
  if (state) own = state->user.device_id;
  // The time is read from the clock and not from shared.now, so a tick of that signal does not
  // rebuild the list. "Today" and "yesterday" are therefore as of the latest render.
  const kq_core::Instant now =
      state::to_instant(rx::Runtime::current().executor().clock().system_now());
  return kq_web::component::child(
      kq_ui_kit::activity::ActivityList,
      kq_ui_kit::activity::ActivityListProps{
          build_days(feed->value(), own, kq_core::env::NamedTz::system(), now, shared.lang),
          {},
          link},
      "list");
}

}  // namespace kq_menubar::ui::activity
