// How the connection to the service stands, and the factory of service clients for the current
// settings and device token.
#pragma once

#include <kq_desktop_client/settings.h>
#include <kq_i18n/lang.h>
#include <kq_service_client/client.h>

#include <optional>
#include <string>
#include <variant>

namespace kq_desktop_client::conn {

namespace connection_state {
struct Connecting {
  friend bool operator==(const Connecting&, const Connecting&) = default;
};
struct NotConfigured {
  friend bool operator==(const NotConfigured&, const NotConfigured&) = default;
};
struct Connected {
  friend bool operator==(const Connected&, const Connected&) = default;
};
struct Unauthorized {
  friend bool operator==(const Unauthorized&, const Unauthorized&) = default;
};
struct Offline {
  std::string message;  // the English display text of the error
  friend bool operator==(const Offline&, const Offline&) = default;
};
struct Error {
  std::string message;  // the English display text of the error
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace connection_state

// The state the last poll left; Connecting until one has finished.
struct ConnectionState : std::variant<connection_state::Connecting, connection_state::NotConfigured,
                                      connection_state::Connected, connection_state::Unauthorized,
                                      connection_state::Offline, connection_state::Error> {
  using Connecting = connection_state::Connecting;
  using NotConfigured = connection_state::NotConfigured;
  using Connected = connection_state::Connected;
  using Unauthorized = connection_state::Unauthorized;
  using Offline = connection_state::Offline;
  using Error = connection_state::Error;
  using variant::variant;

  // The state a failed poll leaves: an unusable URL is NotConfigured; a rejected token
  // Unauthorized; no answer, a failed event socket, a 429 or a 5xx Offline; anything else Error.
  static ConnectionState from_error(const kq_service_client::error::ClientError& error);

  // The banner's text of a problem, or none for Connecting and Connected.
  std::optional<std::string> problem(kq_i18n::Lang lang) const;
};

// A client for the settings' base URL and the stored token, in the UI language; none without a
// token (empty after trimming) or when the URL is unusable (logged as WARN "cannot create service
// client"). `http_options` exists for tests.
std::optional<kq_service_client::client::ServiceClient> service_client(
    const settings::Settings& settings, const std::optional<std::string>& token, kq_i18n::Lang lang,
    kq_service_client::http::Options http_options =
        kq_service_client::client::default_http_options());

}  // namespace kq_desktop_client::conn
