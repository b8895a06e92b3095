/*
 * Turns the live summary into the panel's main page: banners, working time, tracked tickets, open
 * pages and day totals. Overview reads the shared signals and hands each row its own piece as
 * props; the row components map that piece onto the kq_ui_kit views and attach callbacks. Rows
 * change no state themselves: a click puts an Action on the queue, and one that starts or stops
 * time must first pass the check in guarded. Until a summary exists, the page consists of the
 * banners and, while connecting, a line saying so.
 */
#include <kq_core/ids.h>
#include <kq_core/saturating.h>
#include <kq_desktop_client/system.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/app.h>
#include <kq_menubar/ui/banners.h>
#include <kq_menubar/ui/overview.h>
#include <kq_menubar/writes.h>
#include <kq_runtime/reactive.h>
#include <kq_ui_kit/kit.h>
#include <kq_ui_kit/star.h>
#include <kq_ui_kit/ticket_row.h>
#include <kq_ui_kit/totals.h>
#include <kq_ui_kit/working_time.h>

#include <string>
#include <utility>

namespace kq_menubar::ui::overview {

namespace rx = kq_runtime::reactive;
using kq_core::Instant;
using kq_core::ids::TicketKey;
using kq_desktop_client::conn::ConnectionState;
using kq_ui_kit::model::account::AccountLine;
using kq_web::component::child;
using kq_web::component::NoProps;
using kq_web::component::use_callback;
using kq_web::html::Element;
using kq_web::html::NodePtr;

namespace {

constexpr std::string_view kHeading =
    "text-[11px] font-semibold tracking-wide text-slate-500 uppercase dark:text-slate-400";

// When a timer that has run `elapsed` seconds started.
std::optional<Instant> started_at(Instant now, const std::optional<kq_core::Seconds>& elapsed) {
  // No elapsed time means nothing is running, and the row then gets no start.
  if (!elapsed) return std::nullopt;
  // Keeping the fraction of now makes the distance back to now exactly the elapsed count: at
  // 1000.25 with 90 seconds elapsed the start is 910.25. The subtraction saturates, so an extreme
  // count cannot overflow.
  return Instant::from_unix(kq_core::sat_sub(now.unix_seconds(), elapsed->count),
                            now.subsec_nanos());
}

// A start/stop callback that follows the optimistic-write protocol (`kq_menubar/writes.h`).
kq_web::component::Callback<> guarded(const Shared& shared, const actions::Sender& queue,
                                      Action action) {
  return use_callback([shared, queue, action = std::move(action)] {
    // Asked at the click, not at rendering, because the answer may change in between. A click that
    // is not accepted is dropped, not kept for later.
    if (writes::accepts_clicks(shared)) queue.send(action);
  });
}

// The ungated counterpart of guarded, for actions that start or stop no timer, such as opening,
// tracking or the booking form.
kq_web::component::Callback<> sends(const actions::Sender& queue, Action action) {
  return use_callback([queue, action = std::move(action)] { queue.send(action); });
}

NodePtr heading(const Shared& shared, std::string_view id) {
  return Element("h2")
      .attr("class", "mt-1 " + std::string(kHeading))
      .text(shared.lang.lookup(id))
      .build();
}

NodePtr muted(std::string_view layout, std::string text) {
  return Element("p")
      .attr("class", std::string(layout) + " " + std::string(kq_ui_kit::classes::kMutedText))
      .text(text)
      .build();
}

// The service lists a page once per device it is open on: its row is the ticket's on that device.
// The device's length comes first, so no pair of texts passes for another.
std::string page_key(const OpenPageSummary& page) {
  // Without the length, device "ab" with key "c" and device "a" with key "bc" would both give
  // "abc"; with it they become "page:2:abc" and "page:1:abc".
  return "page:" + std::to_string(page.device.size()) + ":" + page.device + page.key;
}

}  // namespace

// Stays empty when the summary has no time account, so the working-time row can tell a missing
// account from a balance of zero.
std::optional<AccountLine> account_line(const std::optional<TimeAccountSummary>& account) {
  if (!account) return std::nullopt;
  return AccountLine{account->balance, account->remaining_today, account->remaining_week,
                     account->done_at};
}

NodePtr Overview(const NoProps&) {
  const Shared& shared = rx::use_context<Shared>();
  const auto& summary = rx::use_context<LiveSummary>().memo.get();
  const ConnectionState conn = shared.conn.get();

  std::vector<NodePtr> parts;
  // The banners come before the summary check, so a connection problem or an update is shown even
  // when there is no data yet.
  parts.push_back(
      child(banners::ConnectionBanner, banners::ConnectionBannerProps{conn}, "connection"));
  parts.push_back(child(banners::UpdateBanner, "update"));
  if (!summary) {
    // In any other state without a summary no text is added here; explaining the problem is left
    // to the connection banner.
    if (std::holds_alternative<ConnectionState::Connecting>(conn)) {
      parts.push_back(muted("mt-6 text-center", shared.lang.lookup("client-connecting")));
    }
    return kq_web::html::fragment(std::move(parts));
  }

  Element body("div");
  body.attr("class", "flex flex-col gap-2");
  body.child(child(WorkingTime,
                   WorkingTimeProps{summary->working, account_line(summary->time_account)},
                   "working-time"));
  body.child(heading(shared, "client-tickets"));
  // The tickets heading stays with a note below it when the list is empty, whereas the open-pages
  // section disappears altogether.
  if (summary->tickets.empty()) {
    body.child(muted("py-2 text-center", shared.lang.lookup("client-no-tickets")));
  }
  for (const auto& ticket : summary->tickets) {
    // The key follows the ticket, not its position, so a row keeps its identity when the list is
    // reordered. The prefix keeps it apart from the page rows and the fixed keys in the same body.
    body.child(child(Ticket, TicketProps{ticket}, "ticket:" + ticket.key));
  }
  if (!summary->pages.empty()) body.child(heading(shared, "client-open-pages"));
  for (const auto& page : summary->pages) {
    body.child(child(OpenPage, OpenPageProps{page}, page_key(page)));
  }
  body.child(child(kq_ui_kit::totals::DayTotals,
                   kq_ui_kit::totals::DayTotalsProps{nullptr, summary->today_minutes,
                                                     summary->yesterday_minutes},
                   "totals"));
  parts.push_back(body.build());
  return kq_web::html::fragment(std::move(parts));
}

NodePtr WorkingTime(const WorkingTimeProps& props) {
  const Shared& shared = rx::use_context<Shared>();
  const auto& queue = rx::use_context<actions::Sender>();
  const Instant now = shared.now.get();
  const auto& working = props.working;

  kq_ui_kit::working_time::WorkingTimeRowProps row;
  // While working time is stopped both started and since stay unset; today's and the week's
  // figures are filled in either way.
  row.started = started_at(now, working.elapsed_seconds);
  if (row.started) row.since = kq_desktop_client::system::local_tz(now).format_hm(*row.started);
  row.today = working.today_minutes;
  row.today_elapsed = working.today_seconds;
  row.week = working.week_minutes;
  row.now = now;
  row.account = props.account;
  // Carries the wanted state, worked out at rendering, rather than a request to flip: two clicks
  // on the same rendering ask for the same thing instead of undoing each other.
  row.on_toggle = guarded(shared, queue, Action::SetWorkingTime{!working.running});
  row.on_book = sends(queue, Action::OpenBooking{tray::BookChoice::WorkingTime{}});
  return child(kq_ui_kit::working_time::WorkingTimeRow, std::move(row), "row");
}

NodePtr Ticket(const TicketProps& props) {
  const Shared& shared = rx::use_context<Shared>();
  const auto& queue = rx::use_context<actions::Sender>();
  const auto& t = props.ticket;
  // Only a running row follows the clock; an idle one would re-render every second for nothing.
  const Instant now = t.elapsed_seconds ? shared.now.get() : Instant();

  // Stopping names the running entry, starting names the ticket. The choice is fixed at rendering,
  // so a click does what the row showed at that time.
  Action toggle = t.running_entry ? Action{Action::StopTimer{*t.running_entry}}
                                  : Action{Action::StartTimer{TicketKey(t.key)}};
  kq_ui_kit::ticket_row::TicketRowViewProps view;
  // The default Instant of an idle row is never used as a time here: started_at returns before
  // touching it when there is no elapsed count.
  view.row.started = started_at(now, t.elapsed_seconds);
  view.row.estimate = t.estimate_minutes;
  view.row.total = t.spent_minutes;
  view.row.key = t.key;
  view.row.title = t.title;
  view.row.reference = t.short_ref;
  view.row.url = t.web_url;
  view.row.presence = t.presence;
  view.row.today = t.today_minutes;
  view.row.closed = t.closed;
  view.now = now;
  view.hook = "kq";
  view.card = true;
  view.details = true;
  view.href = "#";
  view.on_toggle = guarded(shared, queue, std::move(toggle));
  view.on_book = sends(queue, Action::OpenBooking{tray::BookChoice::Ticket{TicketKey(t.key)}});
  view.on_open = sends(queue, Action::OpenUrl{t.web_url});
  // No untracking while the timer runs: the running entry would lose its ticket row.
  view.star = child(kq_ui_kit::star::StarButton,
                    kq_ui_kit::star::StarButtonProps{
                        "kq", true, t.running, sends(queue, Action::Untrack{TicketKey(t.key)})},
                    "star");
  return child(kq_ui_kit::ticket_row::TicketRowView, std::move(view), "row");
}

// Shows a ticket that is open on some device, without timer or minute figures: those row fields
// keep their defaults. The same ticket may appear here once per device.
NodePtr OpenPage(const OpenPageProps& props) {
  const Shared& shared = rx::use_context<Shared>();
  const auto& queue = rx::use_context<actions::Sender>();
  const auto& p = props.page;

  kq_ui_kit::ticket_row::TicketRowViewProps view;
  view.row.key = p.key;
  view.row.title = p.title;
  view.row.reference = p.short_ref;
  view.row.url = p.web_url;
  view.row.closed = p.closed;
  view.hook = "kq-page";  // never running: no clock
  view.card = true;
  view.href = "#";
  // Names the device, which is what tells two rows of the same ticket apart.
  view.pill = p.device;
  view.on_toggle = guarded(shared, queue, Action::StartTimer{TicketKey(p.key)});
  // Unlike a row in the ticket list, this one cannot assume that its ticket is tracked, so the
  // action covers tracking as well as booking.
  view.on_book = sends(queue, Action::TrackAndBook{TicketKey(p.key)});
  view.on_open = sends(queue, Action::OpenUrl{p.web_url});
  // The opposite of the star in Ticket: it is shown unset, and a click sends Track instead of
  // Untrack.
  view.star = child(kq_ui_kit::star::StarButton,
                    kq_ui_kit::star::StarButtonProps{"kq-page", false, false,
                                                     sends(queue, Action::Track{TicketKey(p.key)})},
                    "star");
  return child(kq_ui_kit::ticket_row::TicketRowView, std::move(view), "row");
}

}  // namespace kq_menubar::ui::overview
