// The messages of the service's event socket: something changed (with what), a keep-alive, or
// a message of a kind this client does not know.
#pragma once

#include <kq_core/wire.h>

#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kq_core::proto::events {

// Open enumeration: an unknown kind never makes a message unreadable.
enum class ChangeKind { Sync, Presence, TimeAccount, Pages, Other };

// "Sync", "Presence", "TimeAccount", "Pages", "Other".
std::string_view debug_name(ChangeKind kind);
// "[Sync, TimeAccount]"; "[]" for none.
std::string debug(const std::vector<ChangeKind>& kinds);
std::ostream& operator<<(std::ostream& out, ChangeKind kind);

namespace server_event {
struct Changed {
  std::vector<ChangeKind> kinds;  // in message order, duplicates kept
  friend bool operator==(const Changed&, const Changed&) = default;
};
struct Ping {
  friend bool operator==(const Ping&, const Ping&) = default;
};
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
}  // namespace server_event

struct ServerEvent
    : std::variant<server_event::Changed, server_event::Ping, server_event::Unknown> {
  using Changed = server_event::Changed;
  using Ping = server_event::Ping;
  using Unknown = server_event::Unknown;
  using variant::variant;
};

}  // namespace kq_core::proto::events

namespace kq_core::wire {

template <>
struct Wire<proto::events::ChangeKind> {
  using E = proto::events::ChangeKind;
  static constexpr std::array values = {
      EnumValue<E>{"sync", E::Sync}, EnumValue<E>{"presence", E::Presence},
      EnumValue<E>{"timeAccount", E::TimeAccount}, EnumValue<E>{"pages", E::Pages}};
  static constexpr E catch_all = E::Other;
};

template <>
struct Wire<proto::events::ServerEvent::Changed> {
  static constexpr std::string_view expected = "struct variant ServerEvent::Changed";
  static constexpr auto fields =
      std::tuple{required("kinds", &proto::events::ServerEvent::Changed::kinds)};
};

template <>
struct Wire<proto::events::ServerEvent> {
  using T = proto::events::ServerEvent;
  static constexpr std::string_view expected = "internally tagged enum ServerEvent";
  static constexpr std::string_view tag_key = "type";
  static constexpr auto cases =
      std::tuple{variant_case<T::Changed>("changed"), variant_case<T::Ping>("ping")};
  using catch_all = T::Unknown;
};

}  // namespace kq_core::wire
