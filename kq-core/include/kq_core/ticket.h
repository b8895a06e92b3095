// Tracked tickets as the service reports them: the tracking record, the forge data last fetched
// (a snapshot whose ticket data shares its JSON object), the ticket's timer entry and the other
// users present on it. Read only, never written by the client.
#pragma once

#include <kq_core/entry.h>
#include <kq_core/ids.h>
#include <kq_core/instant.h>
#include <kq_core/units.h>
#include <kq_core/wire.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kq_core::ticket {

// Open enumeration: a state the forge adds later reads as Unknown.
enum class TicketState { Open, Closed, Merged, Locked, Unknown };

struct TrackedTicket {
  // A default-constructed record holds a placeholder, not a real ticket. Assign the reference
  // before using it to identify anything.
  ids::TicketRef ticket = entry::placeholder_ticket_ref();
  Instant added_at;
  // Listed as defaulted on the wire, so this false stands when the key is left out.
  bool closed_upstream = false;
  entry::SyncMeta meta;

  friend bool operator==(const TrackedTicket&, const TrackedTicket&) = default;
};

// The ticket as its forge describes it.
struct TicketData {
  std::string title;
  std::string web_url;
  // Unknown covers three cases alike: no state set yet, the text "unknown", and a text the table
  // does not list.
  TicketState state = TicketState::Unknown;
  std::optional<std::string> milestone;
  std::vector<std::string> labels;
  // Forge times are Seconds, while the totals in TrackedView are Minutes. The types do not mix, so
  // convert with Minutes::from_seconds, which drops the remainder: 5430 seconds become 90 minutes.
  std::optional<Seconds> time_estimate;
  std::optional<Seconds> total_time_spent;
  std::optional<Instant> closed_at;
  std::optional<uint64_t> forge_project_id;

  friend bool operator==(const TicketData&, const TicketData&) = default;
};

// On the wire one object: the snapshot's own keys beside those of its data.
struct TicketSnapshot {
  ids::TicketRef ticket = entry::placeholder_ticket_ref();
  Instant fetched_at;
  entry::SyncMeta meta;
  // A nested member in C++, although its keys stand beside ticket, fetchedAt and meta on the wire.
  // A key added to TicketData must therefore differ from those three.
  TicketData data;

  // Includes fetched_at and meta, so fetching an unchanged ticket again can give an unequal
  // snapshot. Compare data alone to learn whether the ticket's content changed.
  friend bool operator==(const TicketSnapshot&, const TicketSnapshot&) = default;
};

struct PresenceUser {
  std::string username;
  std::string name;
  std::optional<std::string> avatar_url;
  Instant since;
  // Unlike since, this may be absent, so check it before working out how long ago the user was
  // seen.
  std::optional<Instant> last_seen;

  friend bool operator==(const PresenceUser&, const PresenceUser&) = default;
};

struct TrackedView {
  // Starts as the empty text, and a key read from the service may be malformed too. Code that
  // relies on the key's form has to check it first.
  ids::TicketKey key{""};  // read without validation
  TrackedTicket tracked;
  // Empty when the view carries no forge data. Title, state and labels exist only inside the
  // snapshot, so a display needs a fallback, such as the key.
  std::optional<TicketSnapshot> snapshot;
  // The entry is held by value: changing it here alters this view only.
  std::optional<entry::TimeEntry> running;
  Minutes today_minutes;
  Minutes total_minutes;
  std::vector<PresenceUser> presence;

  friend bool operator==(const TrackedView&, const TrackedView&) = default;
};

}  // namespace kq_core::ticket

namespace kq_core::wire {

template <>
struct Wire<ticket::TicketState> {
  using E = ticket::TicketState;
  // "unknown" is listed although it is also the catch-all value, unlike the Other of the day
  // kinds, which has no text. Both "unknown" and an unlisted text such as "draft" read as Unknown.
  static constexpr std::array values = {
      EnumValue<E>{"open", E::Open}, EnumValue<E>{"closed", E::Closed},
      EnumValue<E>{"merged", E::Merged}, EnumValue<E>{"locked", E::Locked},
      EnumValue<E>{"unknown", E::Unknown}};
  static constexpr E catch_all = E::Unknown;
};

template <>
struct Wire<ticket::TrackedTicket> {
  using T = ticket::TrackedTicket;
  static constexpr std::string_view expected = "struct TrackedTicket";
  // closedUpstream is the one key that may be missing; its member initialiser supplies the value.
  static constexpr auto fields =
      std::tuple{required("ticket", &T::ticket), required("addedAt", &T::added_at),
                 defaulted("closedUpstream", &T::closed_upstream), required("meta", &T::meta)};
};

template <>
struct Wire<ticket::TicketData> {
  using T = ticket::TicketData;
  static constexpr std::string_view expected = "struct TicketData";
  // A missing milestone leaves an empty optional, whereas missing labels leave an empty list, so
  // no labels and no labels key look the same to callers.
  static constexpr auto fields = std::tuple{required("title", &T::title),
                                            required("webUrl", &T::web_url),
                                            required("state", &T::state),
                                            optional("milestone", &T::milestone),
                                            defaulted("labels", &T::labels),
                                            optional("timeEstimate", &T::time_estimate),
                                            optional("totalTimeSpent", &T::total_time_spent),
                                            optional("closedAt", &T::closed_at),
                                            optional("forgeProjectId", &T::forge_project_id)};
};

template <>
struct Wire<ticket::TicketSnapshot> {
  using T = ticket::TicketSnapshot;
  static constexpr std::string_view expected = "struct TicketSnapshot";
  static constexpr auto fields =
      std::tuple{required("ticket", &T::ticket), required("fetchedAt", &T::fetched_at),
                 required("meta", &T::meta)};
  // Takes the data's keys from the same object, as in {"ticket": .., "fetchedAt": .., "meta": ..,
  // "title": .., "webUrl": .., "state": ..}. Moving data into fields under a key of its own would
  // expect a nested object instead.
  static constexpr auto flattened = flatten(&T::data);
};

template <>
struct Wire<ticket::PresenceUser> {
  using T = ticket::PresenceUser;
  static constexpr std::string_view expected = "struct PresenceUser";
  static constexpr auto fields =
      std::tuple{required("username", &T::username), required("name", &T::name),
                 optional("avatarUrl", &T::avatar_url), required("since", &T::since),
                 optional("lastSeen", &T::last_seen)};
};

template <>
struct Wire<ticket::TrackedView> {
  using T = ticket::TrackedView;
  static constexpr std::string_view expected = "struct TrackedView";
  // snapshot and running may be missing, and a missing presence reads as an empty list. Both
  // minute totals are required, so a zero in a view that was read came from the service.
  static constexpr auto fields = std::tuple{required("key", &T::key),
                                            required("tracked", &T::tracked),
                                            optional("snapshot", &T::snapshot),
                                            optional("running", &T::running),
                                            required("todayMinutes", &T::today_minutes),
                                            required("totalMinutes", &T::total_minutes),
                                            defaulted("presence", &T::presence)};
};

}  // namespace kq_core::wire
