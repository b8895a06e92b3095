/*
 * Turns one state from the service, the current instant and a time zone into a ready-to-show
 * Summary. The service's totals reach up to its serverTime, so the running entries' time after
 * that is added here, and a later now moves the figures on without a new state. The working time
 * and ticket rows are built first, because the panel pieces are read from them, and the title is
 * then joined from those pieces. A local date other than the state's today switches how the day
 * totals are formed and marks the summary stale.
 */
#include <kq_core/format.h>
#include <kq_core/ids.h>
#include <kq_gnome_wasm/summary.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace kq_gnome_wasm::summary {
namespace {

using kq_core::Instant;
using kq_core::Minutes;
using kq_core::Seconds;
using kq_core::entry::TimeEntry;
using kq_core::format::format_hhmm;
using kq_core::format::format_hhmmss;
using kq_core::ticket::TicketState;

constexpr const char* kStopwatch = "\u23f1";
constexpr const char* kMiddleDot = "\u00b7";

std::string label_of(kq_core::ids::TicketKind kind, kq_core::ids::Iid iid) {
  return (kind == kq_core::ids::TicketKind::Issue ? "#" : "!") + kq_core::ids::to_string(iid);
}

// TicketRef::short_ref, built in one allocation: this runs for every ticket every second.
std::string short_ref_of(const kq_core::ids::TicketRef& ref) {
  const std::string& project = ref.project.str();
  // An unsigned 64-bit number has at most 20 digits, so 24 characters hold it with the terminator
  // and n is the full length.
  char number[24];
  const int n =
      std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(ref.iid.value));
  std::string out;
  out.reserve(project.size() + 1 + static_cast<size_t>(n));
  out += project;
  out += ref.kind == kq_core::ids::TicketKind::Issue ? '#' : '!';
  out.append(number, static_cast<size_t>(n));
  return out;
}

// An empty state equals neither value, so a ticket of unknown state counts as not closed.
bool closed_state(std::optional<TicketState> state) {
  return state == TicketState::Closed || state == TicketState::Merged;
}

TicketSummary ticket_summary(const live::Live& live, const kq_core::ticket::TrackedView& t) {
  const TimeEntry* running = live::running(t.running);
  const kq_core::ids::TicketRef& ref = t.tracked.ticket;
  TicketSummary out;
  out.running = running != nullptr;
  out.today_minutes = live.today(t.today_minutes, running);
  out.total_minutes = t.total_minutes;
  if (running) {
    // The stored total covers the time up to serverTime, so counting starts at the later of start
    // and serverTime. With a start of 09:40, serverTime 10:15:30 and now 10:18:00, 2 minutes join
    // the stored 110, while the elapsed time below runs from the start itself and reads 0:38:00.
    out.total_minutes +=
        live::minutes_since(std::max(running->start, live.state.server_time), live.now);
    out.elapsed_seconds = live::seconds_since(running->start, live.now);
    out.elapsed_minutes = Minutes::from_seconds(*out.elapsed_seconds);
    out.elapsed_text = format_hhmmss(*out.elapsed_seconds);
    out.running_entry = running->id;
  }
  out.key = t.key.str();
  out.label = label_of(ref.kind, ref.iid);
  out.short_ref = short_ref_of(ref);
  out.project = ref.project.str();
  if (t.snapshot) {
    const kq_core::ticket::TicketData& data = t.snapshot->data;
    out.title = data.title;
    out.web_url = data.web_url;
    out.closed = t.tracked.closed_upstream || closed_state(data.state);
    // A zero estimate counts as none. One of 59 seconds is kept as 0 minutes, so a total of one
    // minute already exceeds it.
    if (data.time_estimate && data.time_estimate->count > 0) {
      out.estimate_minutes = Minutes::from_seconds(*data.time_estimate);
      out.estimate_text = format_hhmm(*out.estimate_minutes);
      out.over_estimate = out.total_minutes > *out.estimate_minutes;
    }
    if (data.total_time_spent) out.spent_minutes = Minutes::from_seconds(*data.total_time_spent);
  } else {
    out.title = out.short_ref;
    out.web_url = ref.web_url();
    out.closed = t.tracked.closed_upstream;
  }
  out.presence.reserve(t.presence.size());
  for (const auto& user : t.presence) out.presence.push_back(user.name);
  out.today_text = format_hhmm(out.today_minutes);
  out.total_text = format_hhmm(out.total_minutes);
  return out;
}

OpenPageSummary page_summary(const kq_core::proto::open_pages::OpenPageView& p) {
  OpenPageSummary out;
  out.key = p.key;
  const auto ref = kq_core::ids::TicketKey::parse(p.key);
  // A key that does not parse still gets a row, labelled with the page's short reference.
  out.label = ref ? label_of(ref.value().kind, ref.value().iid) : p.short_ref;
  out.short_ref = p.short_ref;
  out.title = p.title.value_or(p.short_ref);
  out.web_url = p.web_url;
  out.device = p.device;
  out.closed = closed_state(p.state);
  out.active = p.active;
  return out;
}

}  // namespace

Summary summarize(const kq_core::proto::StateView& state, Instant now,
                  const kq_core::env::FixedTz& zone) {
  const live::Live live{state, zone, now, zone.local_date(now)};
  const bool service_day = live.local_today == state.today;
  Summary out;
  out.working = parts::detail::working_time(live);

  out.tickets.reserve(state.tracked.size());
  Minutes since_server{0};  // the running tickets' minutes since serverTime
  for (const auto& t : state.tracked) {
    out.tickets.push_back(ticket_summary(live, t));
    // Rounded down per ticket, as in the rows: two tickets running for 90 seconds add 2 minutes
    // here, not 3.
    if (const TimeEntry* running = live::running(t.running)) {
      since_server += live::minutes_since(std::max(running->start, state.server_time), now);
    }
  }

  if (service_day) {
    out.today_minutes = state.today_task_minutes + since_server;
    out.yesterday_minutes = state.yesterday_task_minutes;
  } else {
    // The local day is not the service's, so stored minutes are left out and just the running
    // entries' time since local midnight counts.
    for (const auto& t : state.tracked)
      out.today_minutes += live.today(Minutes{0}, live::running(t.running));
    // What the service calls today is shown as yesterday, with the running time since serverTime
    // added whole, including the part after midnight.
    out.yesterday_minutes = state.today_task_minutes + since_server;
  }
  out.today_text = format_hhmm(out.today_minutes);
  out.yesterday_text = format_hhmm(out.yesterday_minutes);

  if (state.time_account) out.time_account = parts::detail::time_account(live, *state.time_account);

  out.running_count = static_cast<size_t>(std::count_if(out.tickets.begin(), out.tickets.end(),
                                                        [](const auto& t) { return t.running; }));

  // A running working time shows seconds (3:16:00), a stopped one just hours and minutes (0:05),
  // and a stopped one with zero minutes leaves the piece empty.
  if (out.working.running) {
    out.panel.working = out.working.today_seconds_text;
  } else if (out.working.today_minutes.count != 0) {
    out.panel.working = out.working.today_text;
  }
  if (out.running_count > 0) {
    const auto first = std::find_if(out.tickets.begin(), out.tickets.end(),
                                    [](const auto& t) { return t.running; });
    // The first in list order is named, not the longest running; with three running the piece ends
    // in " +2".
    std::string piece = first->label + " " + first->elapsed_text.value_or("0:00:00");
    if (out.running_count > 1) piece += " +" + std::to_string(out.running_count - 1);
    out.panel.ticket = std::move(piece);
  }
  out.panel.idle = out.running_count == 0 && !out.working.running;

  out.title = kStopwatch;
  if (out.panel.working) out.title += " " + *out.panel.working;
  if (out.panel.working && out.panel.ticket) out.title += std::string(" ") + kMiddleDot;
  if (out.panel.ticket) out.title += " " + *out.panel.ticket;

  for (const auto& page : state.open_pages) {
    if (!page.tracked) out.pages.push_back(page_summary(page));
  }

  out.loaded = true;
  out.stale = !service_day;
  return out;
}

}  // namespace kq_gnome_wasm::summary
