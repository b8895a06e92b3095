// The activity feed: the user's recent timer and booking events with the devices they came from.
#pragma once

#include <kq_core/instant.h>
#include <kq_core/proto.h>
#include <kq_core/units.h>
#include <kq_core/uuid.h>
#include <kq_core/wire.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kq_core::activity {

namespace activity_kind {
// Has no members because a start has no duration yet, so ActivityKind::duration() gives nothing
// for it. The comparison is still needed: std::variant can only be compared when each of its
// alternatives can.
struct Started {
  friend bool operator==(const Started&, const Started&) = default;
};
// The four cases with a duration have the same shape but stay separate types, because the active
// alternative is what tells them apart. DurationCase below takes the address of the member named
// `duration` in each, so the name has to stay the same in all four.
struct Stopped {
  Seconds duration;
  friend bool operator==(const Stopped&, const Stopped&) = default;
};
struct Booked {
  Seconds duration;
  friend bool operator==(const Booked&, const Booked&) = default;
};
struct Corrected {
  Seconds duration;
  friend bool operator==(const Corrected&, const Corrected&) = default;
};
struct Deleted {
  Seconds duration;
  friend bool operator==(const Deleted&, const Deleted&) = default;
};
}  // namespace activity_kind

// What happened; the durations are whole seconds and may be negative.
struct ActivityKind
    : std::variant<activity_kind::Started, activity_kind::Stopped, activity_kind::Booked,
                   activity_kind::Corrected, activity_kind::Deleted> {
  using Started = activity_kind::Started;
  using Stopped = activity_kind::Stopped;
  using Booked = activity_kind::Booked;
  using Corrected = activity_kind::Corrected;
  using Deleted = activity_kind::Deleted;
  using variant::variant;

  // The duration of every case but Started.
  std::optional<Seconds> duration() const;
};

namespace activity_target {
struct WorkingTime {
  friend bool operator==(const WorkingTime&, const WorkingTime&) = default;
};
struct Ticket {
  std::string key;        // the ticket key text, not parsed
  std::string reference;  // the short reference as the service writes it
  // No title and an empty title are different values and compare unequal.
  std::optional<std::string> title;
  friend bool operator==(const Ticket&, const Ticket&) = default;
};
}  // namespace activity_target

// A default-constructed target holds the first alternative, WorkingTime, so reordering the list
// changes that default. Equality comes from std::variant: first the same alternative, then equal
// contents.
struct ActivityTarget : std::variant<activity_target::WorkingTime, activity_target::Ticket> {
  using WorkingTime = activity_target::WorkingTime;
  using Ticket = activity_target::Ticket;
  using variant::variant;
};

struct ActivityEvent {
  Instant at;
  ActivityKind kind;
  ActivityTarget target;
  // A key to look up in ActivityResponse::devices. The lookup can come up empty, since that list
  // may be left out of a document.
  std::optional<Uuid> device;  // the `id` of a DeviceInfo
  Uuid entry;
  std::optional<Instant> entry_start;

  friend bool operator==(const ActivityEvent&, const ActivityEvent&) = default;
};

struct DeviceInfo {
  Uuid id;
  std::string name;
  // The initial value keeps a default-constructed record from holding an indeterminate enum value.
  proto::DeviceKind kind = proto::DeviceKind::Other;

  friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// In the service's order; nothing is sorted or filtered.
struct ActivityResponse {
  // Order is part of the value: vectors compare element by element, so the same events in another
  // order make an unequal response.
  std::vector<ActivityEvent> events;
  std::vector<DeviceInfo> devices;

  friend bool operator==(const ActivityResponse&, const ActivityResponse&) = default;
};

}  // namespace kq_core::activity

namespace kq_core::wire {

// The field list shared by the cases with a duration. Each Wire specialization below inherits
// `fields` for its own C, so Wire<Stopped> gets a pointer to Stopped::duration, and adds only its
// `expected` text.
template <class C>
struct DurationCase {
  static constexpr auto fields = std::tuple{required("duration", &C::duration)};
};
// C++ wants an explicit specialization declared before any use that would instantiate it, so the
// cases come ahead of the variant that lists them.
template <>
struct Wire<activity::ActivityKind::Stopped> : DurationCase<activity::ActivityKind::Stopped> {
  static constexpr std::string_view expected = "struct variant ActivityKind::Stopped";
};
template <>
struct Wire<activity::ActivityKind::Booked> : DurationCase<activity::ActivityKind::Booked> {
  static constexpr std::string_view expected = "struct variant ActivityKind::Booked";
};
template <>
struct Wire<activity::ActivityKind::Corrected> : DurationCase<activity::ActivityKind::Corrected> {
  static constexpr std::string_view expected = "struct variant ActivityKind::Corrected";
};
template <>
struct Wire<activity::ActivityKind::Deleted> : DurationCase<activity::ActivityKind::Deleted> {
  static constexpr std::string_view expected = "struct variant ActivityKind::Deleted";
};

template <>
struct Wire<activity::ActivityKind> {
  using T = activity::ActivityKind;
  static constexpr std::string_view expected = "internally tagged enum ActivityKind";
  static constexpr std::string_view tag_key = "type";
  // The tag selects the alternative: "type" with the value "stopped" reads as T::Stopped, whose
  // duration stands beside the tag in the same object. These strings are the wire format, so
  // renaming a C++ type leaves documents readable while changing a string does not. A new
  // alternative of ActivityKind needs an entry here too.
  static constexpr auto cases =
      std::tuple{variant_case<T::Started>("started"), variant_case<T::Stopped>("stopped"),
                 variant_case<T::Booked>("booked"), variant_case<T::Corrected>("corrected"),
                 variant_case<T::Deleted>("deleted")};
};

template <>
struct Wire<activity::ActivityTarget::Ticket> {
  using T = activity::ActivityTarget::Ticket;
  static constexpr std::string_view expected = "struct variant ActivityTarget::Ticket";
  static constexpr auto fields = std::tuple{
      required("key", &T::key), required("reference", &T::reference), optional("title", &T::title)};
};

template <>
struct Wire<activity::ActivityTarget> {
  using T = activity::ActivityTarget;
  static constexpr std::string_view expected = "internally tagged enum ActivityTarget";
  static constexpr std::string_view tag_key = "type";
  // "working_time" carries nothing beyond its tag; "ticket" brings the fields listed in the
  // specialization above.
  static constexpr auto cases =
      std::tuple{variant_case<T::WorkingTime>("working_time"), variant_case<T::Ticket>("ticket")};
};

template <>
struct Wire<activity::ActivityEvent> {
  using T = activity::ActivityEvent;
  static constexpr std::string_view expected = "struct ActivityEvent";
  // The two std::optional members are the ones listed with optional(). The wire name differs from
  // the member name only for `entryStart`.
  static constexpr auto fields =
      std::tuple{required("at", &T::at),         required("kind", &T::kind),
                 required("target", &T::target), optional("device", &T::device),
                 required("entry", &T::entry),   optional("entryStart", &T::entry_start)};
};

template <>
struct Wire<activity::DeviceInfo> {
  using T = activity::DeviceInfo;
  static constexpr std::string_view expected = "struct DeviceInfo";
  static constexpr auto fields =
      std::tuple{required("id", &T::id), required("name", &T::name), required("kind", &T::kind)};
};

template <>
struct Wire<activity::ActivityResponse> {
  using T = activity::ActivityResponse;
  static constexpr std::string_view expected = "struct ActivityResponse";
  // A document without "devices" reads as one with an empty list, while "events" has to be present
  // even when there are none.
  static constexpr auto fields =
      std::tuple{required("events", &T::events), defaulted("devices", &T::devices)};
};

}  // namespace kq_core::wire
