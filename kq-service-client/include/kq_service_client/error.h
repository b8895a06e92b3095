// ClientError: the single error of every service call, with the display texts that logs and
// fallbacks use. The user-facing texts for each case are chosen elsewhere (connection state).
#pragma once

#include <kq_core/wire.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>

namespace kq_service_client::error {

namespace client_error {
struct InvalidUrl {
  std::string url;  // exactly as the caller gave it, before trimming
  friend bool operator==(const InvalidUrl&, const InvalidUrl&) = default;
};
struct Unauthorized {
  friend bool operator==(const Unauthorized&, const Unauthorized&) = default;
};
struct NotFound {
  std::string path;
  friend bool operator==(const NotFound&, const NotFound&) = default;
};
struct Service {
  uint16_t status = 0;
  std::string error;
  std::string message;
  friend bool operator==(const Service&, const Service&) = default;
};
struct Unexpected {
  std::string path;
  kq_core::wire::DecodeError error;
  friend bool operator==(const Unexpected&, const Unexpected&) = default;
};
struct Unreachable {
  std::string error;  // the transport's description
  friend bool operator==(const Unreachable&, const Unreachable&) = default;
};
struct EventSocket {
  std::string error;  // the WebSocket layer's description
  friend bool operator==(const EventSocket&, const EventSocket&) = default;
};
}  // namespace client_error

struct ClientError
    : std::variant<client_error::InvalidUrl, client_error::Unauthorized, client_error::NotFound,
                   client_error::Service, client_error::Unexpected, client_error::Unreachable,
                   client_error::EventSocket> {
  using InvalidUrl = client_error::InvalidUrl;
  using Unauthorized = client_error::Unauthorized;
  using NotFound = client_error::NotFound;
  using Service = client_error::Service;
  using Unexpected = client_error::Unexpected;
  using Unreachable = client_error::Unreachable;
  using EventSocket = client_error::EventSocket;
  using variant::variant;

  // "invalid service URL '{}'", "the service rejected the device token", "not found: {}",
  // "service error {status}: {message}", "unexpected response from {path}: {error}",
  // "service unreachable: {}", "event socket failed: {}".
  std::string display() const;

  template <class C>
  bool is() const {
    return std::holds_alternative<C>(*this);
  }
  template <class C>
  const C* as() const {
    return std::get_if<C>(this);
  }
};

std::ostream& operator<<(std::ostream& out, const ClientError& error);

}  // namespace kq_service_client::error
