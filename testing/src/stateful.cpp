/*
 * Answers a small time-tracking API from one in-memory state document, for tests in which later
 * replies must follow from earlier requests. The constructor loads an activity fixture and
 * registers handlers on a FakeService; each request then reaches the shared implementation object,
 * which decodes the body where it needs one, changes or reads the document and answers JSON.
 * Handlers and the public accessors take the same mutex, and successful changes push a "changed"
 * event to the service's sockets. Handlers hold the implementation weakly, so a request that
 * arrives after the StatefulService is gone gets a 503.
 */
#include <kq_core/booking.h>
#include <kq_core/proto/device_auth.h>
#include <kq_core/proto/versions.h>
#include <kq_core/url.h>
#include <kq_core/wire.h>
#include <kq_testing/stateful.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace kq_testing {

namespace {

using kq_core::Instant;
using kq_core::Minutes;
using kq_core::entry::EntryId;
using kq_core::entry::EntryKind;
using kq_core::entry::TimeEntry;
using kq_core::proto::StateView;

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(KQ_FIXTURES_DIR) + "/" + name);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// A decode failure becomes an exception that carries the fixture's name, so a fixture that no
// longer fits its type is reported as such and not as a puzzling mismatch later in a test.
template <class T>
T decode_fixture(const std::string& name) {
  auto decoded = kq_core::wire::decode<T>(read_fixture(name));
  if (!decoded.ok()) throw std::runtime_error(name + ": " + decoded.error().display());
  return std::move(decoded).value();
}

Instant now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // One nanosecond count is split into whole seconds and the rest: 1,500,000,000 becomes 1 s and
  // 500,000,000 ns.
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return Instant::from_unix(nanos / 1'000'000'000, nanos % 1'000'000'000);
}

kq_core::Uuid random_uuid() {
  // The generator is shared by all StatefulService objects in the process, and each of those locks
  // its own mutex, so drawing from it needs this separate lock.
  static std::mutex mutex;
  static std::mt19937_64 rng(std::random_device{}());
  std::lock_guard lock(mutex);
  kq_core::Uuid::Bytes bytes{};
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  // A random UUID carries version 4 in the high nibble of byte 6 and the bits 10 at the top of
  // byte 8: 0xFF becomes 0x4F here and 0xBF in the next step.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  return kq_core::Uuid(bytes);
}

// Works on whole seconds and drops the remainder: 119 seconds count as 1 minute, 59 seconds as 0.
Minutes minutes_between(const Instant& from, const Instant& to) {
  return Minutes{(to.unix_seconds() - from.unix_seconds()) / 60};
}

Answer bad_request(std::string_view message) {
  return Answer::api_error(400, "bad_request", message);
}

}  // namespace

// The handler methods expect the mutex to be held by their caller. It is not recursive, so a
// method reached from a handler must not lock it again. The service is borrowed and has to outlive
// the calls that push to it.
struct StatefulService::Impl {
  FakeService& service;
  Options options;
  mutable std::mutex mutex;
  StateView state;
  kq_core::activity::ActivityResponse activity;
  std::string device_code;
  int polls = 0;

  Impl(FakeService& s, StateView initial, Options opts)
      : service(s), options(std::move(opts)), state(std::move(initial)) {}

  TimeEntry new_entry(EntryKind kind, Instant start) const {
    TimeEntry entry;
    entry.id = EntryId{random_uuid()};
    entry.kind = std::move(kind);
    entry.start = start;
    entry.meta.updated_at = start;
    entry.meta.device = state.user.device_id;
    return entry;
  }

  // Ends a running entry and adds its minutes to the totals it counts towards.
  void finish(TimeEntry& entry, Instant at, Minutes* ticket_today) {
    entry.end = at;
    entry.meta.updated_at = at;
    // A 90-minute working-time entry adds 90 to both the day and the week; a 90-minute task adds
    // 90 to today's task total and to its ticket's own total.
    const Minutes spent = minutes_between(entry.start, at);
    if (entry.kind.is_working_time()) {
      state.working_time_today_minutes.count += spent.count;
      state.working_time_week_minutes.count += spent.count;
    } else {
      state.today_task_minutes.count += spent.count;
      // Null when a booked ticket is not tracked; the overall task total has still grown.
      if (ticket_today) ticket_today->count += spent.count;
    }
  }

  // Without an id, each running ticket is stopped; with one, just the ticket whose running entry
  // has that id. An id that matches nothing changes nothing.
  void stop_tickets(Instant at, const std::optional<EntryId>& only) {
    for (auto& tracked : state.tracked) {
      if (tracked.running && (!only || tracked.running->id == *only)) {
        finish(*tracked.running, at, &tracked.today_minutes);
        // The reset has to follow finish, which still reads the entry's start and kind. The ended
        // entry is not kept in the document, just its minutes.
        tracked.running.reset();
      }
    }
  }

  void start_working_time(Instant at) {
    // A running entry is left alone, so repeated starts do not move its start time.
    if (!state.running_working_time)
      state.running_working_time = new_entry(EntryKind::WorkingTime{}, at);
  }

  void stop_working_time(Instant at) {
    // This return comes before the preference is consulted: if no working time is running, running
    // tickets go on.
    if (!state.running_working_time) return;
    finish(*state.running_working_time, at, nullptr);
    state.running_working_time.reset();
    if (state.preferences.stop_tasks_with_working_time) stop_tickets(at, std::nullopt);
  }

  // The current document, answered and announced.
  Answer changed_state() {
    state.server_time = now();
    std::string body = kq_core::wire::encode(state);
    // The handler still holds the mutex during the push, so a client that refetches at once waits
    // for it and then reads the finished change.
    service.push("{\"type\":\"changed\",\"kinds\":[\"sync\"]}");
    return Answer::json(std::move(body));
  }

  void install(const std::shared_ptr<Impl>& self) {
    // A strong pointer in the handlers would let the FakeService keep the implementation alive
    // after its owner is destroyed.
    std::weak_ptr<Impl> weak = self;
    auto route = [&](std::string method, std::string path,
                     Answer (Impl::*member)(const Recorded&)) {
      // The handler outlives this call, so it copies the weak pointer and the member pointer
      // instead of capturing by reference as `route` does.
      service.on(std::move(method), std::move(path), [weak, member](const Recorded& request) {
        // Declared before the lock, so the mutex is released before this reference, possibly the
        // last one, lets its owner go.
        auto impl = weak.lock();
        if (!impl) return Answer::empty(503);
        std::lock_guard lock(impl->mutex);
        return (impl.get()->*member)(request);
      });
    };
    route("GET", "/api/v1/state", &Impl::get_state);
    route("GET", "/api/v1/me", &Impl::get_me);
    route("GET", "/api/v1/activity", &Impl::get_activity);
    route("GET", "/api/v1/versions", &Impl::get_versions);
    route("POST", "/api/v1/timers/start", &Impl::timer_start);
    route("POST", "/api/v1/timers/stop", &Impl::timer_stop);
    route("POST", "/api/v1/working-time/start", &Impl::working_start);
    route("POST", "/api/v1/working-time/stop", &Impl::working_stop);
    route("POST", "/api/v1/entries", &Impl::book);
    route("POST", "/api/v1/tracked", &Impl::track);
    route("POST", "/api/v1/device-auth", &Impl::login_start);
    route("POST", "/api/v1/device-auth/token", &Impl::login_poll);
    // The ticket key is the tail of the path, so this route matches by prefix and untrack reads
    // the rest.
    service.on_prefix("DELETE", "/api/v1/tracked/", [weak](const Recorded& request) {
      auto impl = weak.lock();
      if (!impl) return Answer::empty(503);
      std::lock_guard lock(impl->mutex);
      return impl->untrack(request);
    });
  }

  Answer get_state(const Recorded&) {
    state.server_time = now();
    return Answer::json(kq_core::wire::encode(state));
  }
  Answer get_me(const Recorded&) { return Answer::json(kq_core::wire::encode(state.user)); }
  Answer get_activity(const Recorded&) { return Answer::json(kq_core::wire::encode(activity)); }
  Answer get_versions(const Recorded&) { return Answer::json(read_fixture("versions.json")); }

  Answer timer_start(const Recorded& request) {
    auto body = kq_core::wire::decode<kq_core::proto::StartTimerRequest>(request.body);
    if (!body.ok()) return bad_request(body.error().display());
    auto ref = kq_core::ids::TicketKey::parse(body->ticket.str());
    if (!ref.ok()) return bad_request("unknown ticket");
    const Instant at = now();
    // Runs before the new entry is made, so the requested ticket is stopped too if it was running
    // and then gets a fresh entry. With the preference off, the check in the loop keeps its
    // running entry.
    if (state.preferences.auto_stop_others) stop_tickets(at, std::nullopt);
    start_working_time(at);
    for (auto& tracked : state.tracked) {
      if (tracked.key == body->ticket) {
        if (!tracked.running) tracked.running = new_entry(EntryKind::Task{*ref}, at);
        return changed_state();
      }
    }
    return Answer::api_error(404, "not_found", "ticket is not tracked");
  }

  Answer timer_stop(const Recorded& request) {
    auto body = kq_core::wire::decode<kq_core::proto::StopRequest>(request.body);
    if (!body.ok()) return bad_request(body.error().display());
    // A time given in the request wins over the clock; a missing entry id stops all running
    // tickets.
    stop_tickets(body->at.value_or(now()), body->entry_id);
    return changed_state();
  }

  Answer working_start(const Recorded&) {
    start_working_time(now());
    return changed_state();
  }

  Answer working_stop(const Recorded& request) {
    auto body = kq_core::wire::decode<kq_core::proto::StopRequest>(request.body);
    if (!body.ok()) return bad_request(body.error().display());
    stop_working_time(body->at.value_or(now()));
    return changed_state();
  }

  Answer book(const Recorded& request) {
    auto body = kq_core::wire::decode<kq_core::proto::BookRequest>(request.body);
    if (!body.ok()) return bad_request(body.error().display());
    const Instant at = now();
    auto parsed = kq_core::booking::parse_booking(body->text, state.preferences.minutes_per_day,
                                                  at.utc_date().year());
    if (!parsed.ok()) return Answer::api_error(422, "invalid_duration", parsed.error().display());
    EntryKind kind = EntryKind::WorkingTime{};
    // Points into state.tracked, so that vector must not grow or shrink until finish has used it.
    // It stays null for working time and for a ticket that is not tracked.
    Minutes* ticket_today = nullptr;
    if (const auto* ticket = std::get_if<kq_core::proto::BookTargetDto::Ticket>(&body->target)) {
      auto ref = kq_core::ids::TicketKey::parse(ticket->ticket.str());
      if (!ref.ok()) return bad_request("unknown ticket");
      kind = EntryKind::Task{*ref};
      for (auto& tracked : state.tracked)
        if (tracked.key == ticket->ticket) ticket_today = &tracked.today_minutes;
    }
    // The entry is laid backwards from now so that finish arrives at the booked length again: 90
    // minutes are 5400 seconds, and start to end gives 90 back.
    const int64_t seconds = parsed->minutes.count * 60;
    TimeEntry entry = new_entry(std::move(kind), Instant::from_unix(at.unix_seconds() - seconds));
    entry.source = kq_core::entry::EntrySource::Manual;
    entry.note = body->note;
    finish(entry, at, ticket_today);
    service.push("{\"type\":\"changed\",\"kinds\":[\"sync\",\"timeAccount\"]}");
    return Answer::json(kq_core::wire::encode(entry), 201);
  }

  Answer track(const Recorded& request) {
    auto body = kq_core::wire::decode<kq_core::proto::TrackRequest>(request.body);
    if (!body.ok()) return bad_request(body.error().display());
    auto ref = kq_core::ids::TicketKey::parse(body->key.str());
    if (!ref.ok()) return bad_request(ref.error().display());
    // Tracking a ticket twice returns the existing view, without a second element, an event or the
    // 201 of a new one.
    for (const auto& tracked : state.tracked)
      if (tracked.key == body->key) return Answer::json(kq_core::wire::encode(tracked));
    kq_core::ticket::TrackedView view;
    view.key = body->key;
    view.tracked.ticket = *ref;
    view.tracked.added_at = now();
    view.tracked.meta.updated_at = view.tracked.added_at;
    view.tracked.meta.device = state.user.device_id;
    state.tracked.push_back(view);
    service.push("{\"type\":\"changed\",\"kinds\":[\"sync\"]}");
    return Answer::json(kq_core::wire::encode(view), 201);
  }

  Answer untrack(const Recorded& request) {
    const std::string encoded = request.path.substr(std::string("/api/v1/tracked/").size());
    for (auto it = state.tracked.begin(); it != state.tracked.end(); ++it) {
      // Each key is encoded and compared with the raw path tail, so the path is not decoded; a
      // client has to encode the key in the same way to match.
      if (kq_core::url::percent_encode_alphanumeric(it->key.str()) == encoded) {
        // Erasing invalidates the iterator, which is why the loop is left at once.
        state.tracked.erase(it);
        service.push("{\"type\":\"changed\",\"kinds\":[\"sync\"]}");
        return Answer::empty(204);
      }
    }
    return Answer::api_error(404, "not_found", "ticket is not tracked");
  }

  Answer login_start(const Recorded&) {
    device_code = "device-code-" + std::to_string(random_uuid().bytes()[0]);
    // Each login starts its own count, so polls made for an earlier one do not bring approval
    // closer.
    polls = 0;
    kq_core::proto::device_auth::DeviceAuthStartResponse start{device_code, "ABCD-EFGH",
                                                               service.base_url() + "/device",
                                                               options.poll_interval_seconds, 600};
    return Answer::json(kq_core::wire::encode(start));
  }

  Answer login_poll(const Recorded& request) {
    auto body =
        kq_core::wire::decode<kq_core::proto::device_auth::DeviceAuthPollRequest>(request.body);
    // The decode check must come first because the last test reads the body. The empty check
    // covers a poll before any login was started. Polls refused here are not counted.
    if (!body.ok() || device_code.empty() || body->device_code != device_code)
      return Answer::json("{\"status\":\"expired\"}");
    // With polls_until_approved at 3, polls 1 and 2 are pending and the third is approved, as are
    // later ones with the same code. At 0 or 1 the first poll is approved.
    if (++polls < options.polls_until_approved) return Answer::json("{\"status\":\"pending\"}");
    kq_core::proto::device_auth::DeviceAuthPoll approved =
        kq_core::proto::device_auth::DeviceAuthPoll::Approved{options.device_token, state.user};
    return Answer::json(kq_core::wire::encode(approved));
  }
};

StateView StatefulService::fixture_state() {
  return decode_fixture<StateView>("state_full.json");
}

kq_core::activity::ActivityResponse StatefulService::fixture_activity() {
  return decode_fixture<kq_core::activity::ActivityResponse>("activity.json");
}

StatefulService::StatefulService(FakeService& service, StateView initial)
    : StatefulService(service, std::move(initial), Options{}) {}

StatefulService::StatefulService(FakeService& service, StateView initial, Options options)
    : impl_(std::make_shared<Impl>(service, std::move(initial), std::move(options))) {
  // The activity is set before the routes exist, so no request can see it unfilled. Installing
  // waits until here because the handlers need a weak pointer, which the shared pointer must exist
  // to give.
  impl_->activity = fixture_activity();
  impl_->install(impl_);
}

StatefulService::~StatefulService() = default;

// Returns a copy made under the lock, so a test can inspect it while requests go on changing the
// original.
StateView StatefulService::state() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state;
}

void StatefulService::set_state(StateView state) {
  std::lock_guard lock(impl_->mutex);
  impl_->state = std::move(state);
  impl_->service.push("{\"type\":\"changed\",\"kinds\":[\"sync\"]}");
}

void StatefulService::set_activity(kq_core::activity::ActivityResponse activity) {
  std::lock_guard lock(impl_->mutex);
  impl_->activity = std::move(activity);
  impl_->service.push("{\"type\":\"changed\",\"kinds\":[\"sync\"]}");
}

}  // namespace kq_testing
