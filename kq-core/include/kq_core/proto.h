// The service's documents: the state document with the signed-in user and device, and the
// request bodies of the client's writes with the service's error body.
#pragma once

#include <kq_core/civil_date.h>
#include <kq_core/entry.h>
#include <kq_core/ids.h>
#include <kq_core/instant.h>
#include <kq_core/proto/open_pages.h>
#include <kq_core/proto/time_account.h>
#include <kq_core/settings.h>
#include <kq_core/ticket.h>
#include <kq_core/units.h>
#include <kq_core/uuid.h>
#include <kq_core/wire.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kq_core::proto {

// Open enumeration: a kind this client does not know reads as Other (written "other").
enum class DeviceKind { BrowserExtension, Gnome, Macos, Linux, Cosmic, Web, Other };

// The signed-in user together with the device the session belongs to. The same type is the `me` of
// an approved device-authorization poll, so a change to its fields alters that answer as well as
// the state document.
struct MeDto {
  Uuid user_id;
  std::string username;
  std::string name;
  std::optional<std::string> avatar_url;  // not validated
  Uuid device_id;
  std::string device_name;
  // The initializer matters: without it a default-initialized MeDto would hold an indeterminate
  // enum value. Other is also the value an unknown wire text reads as.
  DeviceKind device_kind = DeviceKind::Other;

  friend bool operator==(const MeDto&, const MeDto&) = default;
};

// The service's whole picture of one user at one instant. Totals count up to `server_time`.
struct StateView {
  MeDto user;
  settings::UserPreferences preferences;
  // An empty vector already says "none", so this list and `open_pages` need no std::optional;
  // their wire fields are `defaulted` instead.
  std::vector<ticket::TrackedView> tracked;
  std::vector<open_pages::OpenPageView> open_pages;
  std::optional<entry::TimeEntry> running_working_time;
  // Sent as its own field because `server_time` fixes only a point in UTC and keeps no offset. At
  // 23:30Z on 1 January it is already 2 January at +01:00, while `server_time.utc_date()` still
  // gives the 1st.
  CivilDate today;
  Minutes today_task_minutes;
  Minutes yesterday_task_minutes;
  Minutes working_time_today_minutes;
  // May be empty even though the minutes total is required, so code that wants seconds must be
  // ready to fall back on the minutes.
  std::optional<Seconds> working_time_today_seconds;
  Minutes working_time_week_minutes;
  std::optional<time_account::TimeAccountDto> time_account;
  Instant server_time;

  // `server_time` takes part in the comparison: two states fetched at different instants are
  // unequal even when everything else matches.
  friend bool operator==(const StateView&, const StateView&) = default;
};

// ---- Request bodies (written compactly, keys in declaration order)

namespace book_target {
// Carries no data; being the active case is the whole message, so two values always compare equal.
struct WorkingTime {
  friend bool operator==(const WorkingTime&, const WorkingTime&) = default;
};
struct Ticket {
  // TicketKey has no default constructor and its string constructor is explicit, hence the braced
  // initializer. It lets a Ticket be default-constructed and filled afterwards.
  ids::TicketKey ticket{""};
  friend bool operator==(const Ticket&, const Ticket&) = default;
};
}  // namespace book_target

// Deriving from std::variant gives the target a type of its own, on which its Wire specialization
// hangs. The inherited constructors let either case convert into it. A default-constructed target
// holds WorkingTime, the first alternative, so reordering the cases would change that default.
struct BookTargetDto : std::variant<book_target::WorkingTime, book_target::Ticket> {
  using WorkingTime = book_target::WorkingTime;
  using Ticket = book_target::Ticket;
  using variant::variant;
};

// The booking text is sent as typed; the service parses it.
struct BookRequest {
  BookTargetDto target;
  std::string text;
  std::string note;

  // `BookRequest { target: Ticket { ticket: TicketKey("...") }, text: "...", note: "..." }`
  std::string debug() const;
  // Targets are equal only when they hold the same case and equal payloads.
  friend bool operator==(const BookRequest&, const BookRequest&) = default;
};

struct StartTimerRequest {
  ids::TicketKey ticket{""};
  friend bool operator==(const StartTimerRequest&, const StartTimerRequest&) = default;
};

// Both members may be empty, so a default StopRequest names neither an entry nor an end time.
struct StopRequest {
  std::optional<entry::EntryId> entry_id;
  std::optional<Instant> at;  // no caller sends an end time
  friend bool operator==(const StopRequest&, const StopRequest&) = default;
};

struct TrackRequest {
  ids::TicketKey key{""};
  friend bool operator==(const TrackRequest&, const TrackRequest&) = default;
};

// The body of the working-time start: the empty object.
inline constexpr std::string_view kWorkingTimeStartBody = "{}";

// The service's error body.
struct ApiError {
  std::string error;
  std::string message;
  friend bool operator==(const ApiError&, const ApiError&) = default;
};

// Lenient about shape, strict about content: the body when it is an object (or a two-string
// array) with string `error` and `message` and nothing but white space after it; otherwise none.
std::optional<ApiError> read_api_error(std::string_view body);

}  // namespace kq_core::proto

namespace kq_core::wire {

template <>
struct Wire<proto::DeviceKind> {
  using E = proto::DeviceKind;
  // The array's size is deduced from the list, so a row can be added without adjusting a count. A
  // new DeviceKind needs its own row here to have a wire text.
  static constexpr std::array values = {EnumValue<E>{"browser_extension", E::BrowserExtension},
                                        EnumValue<E>{"gnome", E::Gnome},
                                        EnumValue<E>{"macos", E::Macos},
                                        EnumValue<E>{"linux", E::Linux},
                                        EnumValue<E>{"cosmic", E::Cosmic},
                                        EnumValue<E>{"web", E::Web},
                                        EnumValue<E>{"other", E::Other}};
  // Reading through the catch-all loses the original text: an unlisted "tablet" becomes Other and
  // would be written back as "other".
  static constexpr E catch_all = E::Other;
};

template <>
struct Wire<proto::MeDto> {
  using T = proto::MeDto;
  static constexpr std::string_view expected = "struct MeDto";
  // Each entry ties a camelCase key to a member through its member pointer, so renaming a member
  // leaves the wire key as it is.
  static constexpr auto fields = std::tuple{required("userId", &T::user_id),
                                            required("username", &T::username),
                                            required("name", &T::name),
                                            optional("avatarUrl", &T::avatar_url),
                                            required("deviceId", &T::device_id),
                                            required("deviceName", &T::device_name),
                                            required("deviceKind", &T::device_kind)};
};

template <>
struct Wire<proto::StateView> {
  using T = proto::StateView;
  static constexpr std::string_view expected = "struct StateView";
  // The field kind follows the member's type: `optional` for std::optional members, `defaulted`
  // for the two vectors, `required` for the rest. Keep the two in step when a member's type
  // changes.
  static constexpr auto fields =
      std::tuple{required("user", &T::user),
                 required("preferences", &T::preferences),
                 defaulted("tracked", &T::tracked),
                 defaulted("openPages", &T::open_pages),
                 optional("runningWorkingTime", &T::running_working_time),
                 required("today", &T::today),
                 required("todayTaskMinutes", &T::today_task_minutes),
                 required("yesterdayTaskMinutes", &T::yesterday_task_minutes),
                 required("workingTimeTodayMinutes", &T::working_time_today_minutes),
                 optional("workingTimeTodaySeconds", &T::working_time_today_seconds),
                 required("workingTimeWeekMinutes", &T::working_time_week_minutes),
                 optional("timeAccount", &T::time_account),
                 required("serverTime", &T::server_time)};
};

template <>
struct Wire<proto::BookTargetDto::Ticket> {
  static constexpr std::string_view expected = "struct variant BookTargetDto::Ticket";
  // Only the payload is listed; the "type" tag belongs to the enclosing BookTargetDto.
  static constexpr auto fields =
      std::tuple{required("ticket", &proto::BookTargetDto::Ticket::ticket)};
};

template <>
struct Wire<proto::BookTargetDto> {
  using T = proto::BookTargetDto;
  static constexpr std::string_view expected = "internally tagged enum BookTargetDto";
  static constexpr std::string_view tag_key = "type";
  // The tag sits in the same object as the case's own fields, so a ticket target reads
  // {"type":"ticket","ticket":"..."}, with "ticket" once as tag value and once as key. A
  // working-time target is just {"type":"working_time"}.
  static constexpr auto cases =
      std::tuple{variant_case<T::WorkingTime>("working_time"), variant_case<T::Ticket>("ticket")};
};

template <>
struct Wire<proto::BookRequest> {
  using T = proto::BookRequest;
  static constexpr std::string_view expected = "struct BookRequest";
  // The order here is the order of the keys in the body, for example
  // {"target":{"type":"working_time"},"text":"1:30","note":""}.
  static constexpr auto fields = std::tuple{required("target", &T::target),
                                            required("text", &T::text), required("note", &T::note)};
};

template <>
struct Wire<proto::StartTimerRequest> {
  static constexpr std::string_view expected = "struct StartTimerRequest";
  // The key is "ticket" here but "key" in TrackRequest, although both hold a TicketKey. The
  // compiler cannot catch a mix-up.
  static constexpr auto fields = std::tuple{required("ticket", &proto::StartTimerRequest::ticket)};
};

template <>
struct Wire<proto::StopRequest> {
  using T = proto::StopRequest;
  static constexpr std::string_view expected = "struct StopRequest";
  // The one request struct here without a required field, matching its two std::optional members.
  static constexpr auto fields =
      std::tuple{optional("entryId", &T::entry_id), optional("at", &T::at)};
};

template <>
struct Wire<proto::TrackRequest> {
  static constexpr std::string_view expected = "struct TrackRequest";
  static constexpr auto fields = std::tuple{required("key", &proto::TrackRequest::key)};
};

template <>
struct Wire<proto::ApiError> {
  using T = proto::ApiError;
  static constexpr std::string_view expected = "struct ApiError";
  // Both keys are required, in line with `read_api_error`, which yields no ApiError for an object
  // that lacks either string.
  static constexpr auto fields =
      std::tuple{required("error", &T::error), required("message", &T::message)};
};

}  // namespace kq_core::wire
