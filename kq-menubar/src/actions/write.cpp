// The service writes: timers, working time, tracking and bookings. Every write builds a fresh
// client from the current settings and token, sends one request and reports a failure in the
// message bar; afterwards the service's answer or the next poll shows the outcome. The timer and
// working-time writes follow the optimistic-write protocol of `kq_menubar/writes.h`.
#include <kq_core/booking.h>
#include <kq_core/format.h>
#include <kq_desktop_client/errors.h>
#include <kq_desktop_client/system.h>
#include <kq_i18n/translate.h>
#include <kq_log/log.h>
#include <kq_menubar/actions/ctx.h>
#include <kq_menubar/writes.h>
#include <kq_runtime/executor.h>

#include <utility>

namespace kq_menubar::actions {

namespace {

using kq_core::ids::TicketKey;
using kq_core::proto::StateView;
using kq_i18n::translate::Args;

// The wall-clock time of the executor's clock (the manual clock in tests).
kq_core::Instant now() {
  return state::to_instant(kq_runtime::executor::Executor::current()->clock().system_now());
}

// Used while no state document tells the length of a working day.
constexpr kq_core::Minutes kDefaultDayMinutes{480};

}  // namespace

// Sends one request and asks for no poll; that is left to the caller. An empty result means that
// the user has already been told why, by a missing-configuration notice or a failure notice, so
// callers add no message of their own.
template <class T>
Task<std::optional<T>> Ctx::write_only(std::string operation, Request<T> request) const {
  const kq_i18n::Lang lang = shared.lang;
  std::optional<ServiceClient> client = shared.client();
  if (!client) {
    notify(Notice{lang.lookup("client-conn-not-configured"), true});
    co_return std::nullopt;
  }
  // The request gets the client by reference, and both are locals of this coroutine: they live
  // until the answer has arrived, along with the values captured in the request.
  auto answer = co_await request(*client);
  if (!answer.ok()) {
    notify(Notice{kq_desktop_client::errors::op_failed(lang, operation, answer.error()), true});
    co_return std::nullopt;
  }
  co_return std::move(answer).value();
}

// Like `write_only`, but a poll is requested whatever came back, even when no client was
// configured. The request for it goes out before the caller sees the answer, so also before any
// success notice.
template <class T>
Task<std::optional<T>> Ctx::write(std::string operation, Request<T> request) const {
  std::optional<T> answer = co_await write_only<T>(std::move(operation), std::move(request));
  request_poll();
  co_return answer;
}

// Frames a request with a `writes::Write`: built with the toggle and the current time before
// anything is sent, finished with the answer. `finish` is also called after a failure, then with
// an empty answer. It is handed the poll sender, which is why this goes through `write_only` and
// not `write`.
Task<void> Ctx::write_state(std::string operation, Toggle toggle,
                            Request<StateView> request) const {
  writes::Write write(shared, toggle, now());
  std::optional<StateView> answer =
      co_await write_only<StateView>(std::move(operation), std::move(request));
  write.finish(std::move(answer), poll);
}

// Without a toggle from `start_ticket` nothing is sent and no notice appears. The key is copied
// into the request, which runs only later, inside `write_only`.
Task<void> Ctx::start_timer(TicketKey key) const {
  std::optional<Toggle> toggle = writes::start_ticket(shared, key);
  if (!toggle) co_return;
  std::string operation = shared.lang.lookup("client-op-start-timer");
  Request<StateView> request = [key](const ServiceClient& c) { return c.start_timer(key); };
  co_await write_state(std::move(operation), std::move(*toggle), std::move(request));
}

Task<void> Ctx::stop_timer(kq_core::entry::EntryId entry) const {
  std::optional<Toggle> toggle = writes::stop_ticket(shared, entry);
  if (!toggle) co_return;
  std::string operation = shared.lang.lookup("client-op-stop-timer");
  Request<StateView> request = [entry](const ServiceClient& c) {
    return c.stop_timer(entry, std::nullopt);
  };
  co_await write_state(std::move(operation), std::move(*toggle), std::move(request));
}

// `start` chooses the toggle, the operation's name in a failure notice and the service call; the
// three must agree, or the user is told about the wrong operation.
Task<void> Ctx::set_working_time(bool start) const {
  std::optional<Toggle> toggle = writes::set_working_time(shared, start);
  if (!toggle) co_return;
  std::string operation =
      shared.lang.lookup(start ? "client-op-start-working-time" : "client-op-stop-working-time");
  Request<StateView> request = [start](const ServiceClient& c) {
    return start ? c.start_working_time() : c.stop_working_time(std::nullopt, std::nullopt);
  };
  co_await write_state(std::move(operation), std::move(*toggle), std::move(request));
}

// No toggle here: the shared state is not touched before the answer, and the poll that `write`
// requests brings the change. The answer itself is not needed, as `write` has reported any
// failure.
Task<void> Ctx::untrack(TicketKey key) const {
  std::string operation = shared.lang.lookup("client-op-untrack");
  Request<kq_service_client::client::Done> request = [key](const ServiceClient& c) {
    return c.untrack(key);
  };
  co_await write<kq_service_client::client::Done>(std::move(operation), std::move(request));
}

// True only when the service answered with the tracked ticket; `track_and_book` relies on this
// before it opens the booking tab. On false the failure notice is already set.
Task<bool> Ctx::track(TicketKey key) const {
  const std::string reference = TicketKey::short_ref(key.str());
  std::string operation = shared.lang.lookup("client-op-track", Args().set("reference", reference));
  // Through `write`: a missing client and a failure are reported the same way, and a poll
  // follows in every case.
  Request<kq_core::ticket::TrackedView> send = [key](const ServiceClient& c) {
    return c.track(key);
  };
  std::optional<kq_core::ticket::TrackedView> answer =
      co_await write<kq_core::ticket::TrackedView>(std::move(operation), std::move(send));
  if (!answer) co_return false;
  // The snapshot may be missing or its title empty; the notice then names the ticket by its short
  // reference.
  const bool titled = answer->snapshot && !answer->snapshot->data.title.empty();
  const std::string& title = titled ? answer->snapshot->data.title : reference;
  notify(Notice{shared.lang.lookup("client-tracking", Args().set("title", title)), false});
  co_return true;
}

// `track` gets a copy of the key, so it can still be moved into the booking choice afterwards. If
// tracking fails the window is not opened, and the notice from `track` stays.
Task<void> Ctx::track_and_book(TicketKey key) {
  const bool tracked = co_await track(key);
  if (!tracked) co_return;
  open_booking(BookChoice::Ticket{std::move(key)});
}

// Parses the text here first, so a mistake in it is reported without a request. The service still
// gets the request with its text as typed; the parsed minutes serve only the success notice.
Task<void> Ctx::book(kq_core::proto::BookRequest request) const {
  const kq_i18n::Lang lang = shared.lang;
  const auto& shown = shared.state.peek();
  // Without a state document a day counts as 480 minutes, that is 8 hours. `shown` refers into the
  // shared state and is read only here, before the first await.
  const kq_core::Minutes day = shown ? shown->preferences.minutes_per_day : kDefaultDayMinutes;
  const kq_core::Instant at = now();
  // The year of the local date, which can differ from the UTC year: at 23:30 UTC on 31 December, a
  // zone one hour ahead is already in the next year.
  const int64_t year = kq_desktop_client::system::local_tz(at).local_date(at).year();
  auto parsed = kq_core::booking::parse_booking(request.text, day, year);
  if (!parsed.ok()) {
    notify(Notice{lang.booking_error(parsed.error()), true});
    co_return;
  }
  const kq_core::Minutes minutes = parsed->minutes;
  // Has to be built before the request is moved into `send` below. `std::get` expects a ticket
  // whenever the target is not working time; a further kind of target would throw here.
  std::string target =
      std::holds_alternative<kq_core::proto::BookTargetDto::WorkingTime>(request.target)
          ? lang.lookup("client-target-working-time")
          : TicketKey::short_ref(
                std::get<kq_core::proto::BookTargetDto::Ticket>(request.target).ticket.str());
  std::string operation = lang.lookup("client-op-book");
  Request<kq_core::entry::TimeEntry> send = [request = std::move(request)](const ServiceClient& c) {
    return c.book(request);
  };
  std::optional<kq_core::entry::TimeEntry> booked =
      co_await write<kq_core::entry::TimeEntry>(std::move(operation), std::move(send));
  if (!booked) co_return;
  notify(Notice{
      lang.lookup(
          "client-booked-on",
          Args().set("duration", kq_core::format::format_hhmm(minutes)).set("target", target)),
      false});
  // Only after a successful booking; after a failure the tab stays as it is. Unlike `show`, this
  // neither raises the window nor asks for focus.
  shared.tab.set(state::kTabOverview);
}

}  // namespace kq_menubar::actions

namespace kq_menubar::actions {

// The answers of the service's writes, for callers in other sources.
template Task<std::optional<kq_core::proto::StateView>> Ctx::write_only(
    std::string, Request<kq_core::proto::StateView>) const;
// The template bodies are in this source, so an answer type that another source uses needs its own
// line here, or the program does not link.
template Task<std::optional<kq_service_client::client::Done>> Ctx::write_only(
    std::string, Request<kq_service_client::client::Done>) const;
template Task<std::optional<kq_core::ticket::TrackedView>> Ctx::write_only(
    std::string, Request<kq_core::ticket::TrackedView>) const;
template Task<std::optional<kq_core::entry::TimeEntry>> Ctx::write_only(
    std::string, Request<kq_core::entry::TimeEntry>) const;
// `write` has no `StateView` line: the timer and working-time writes go through `write_state`,
// which uses `write_only`.
template Task<std::optional<kq_service_client::client::Done>> Ctx::write(
    std::string, Request<kq_service_client::client::Done>) const;
template Task<std::optional<kq_core::ticket::TrackedView>> Ctx::write(
    std::string, Request<kq_core::ticket::TrackedView>) const;
template Task<std::optional<kq_core::entry::TimeEntry>> Ctx::write(
    std::string, Request<kq_core::entry::TimeEntry>) const;

}  // namespace kq_menubar::actions
