// The raw answer of one device-authorization request and the failure made from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kq_core::client::device_login {

struct LoginFailure {
  std::string message;
  uint16_t status = 0;
  friend bool operator==(const LoginFailure&, const LoginFailure&) = default;
};

struct LoginAnswer {
  std::string body;  // UTF-8 (invalid sequences replaced); for status 0 the transport error text
  std::optional<std::string> retry_after;  // the header's value when made of visible ASCII and tabs
  uint16_t status = 0;                     // 0 when no answer arrived

  // A given reason wins; else the service's error message (empty when the body is no error
  // body), or for status 0 the transport error text.
  LoginFailure failure(std::optional<std::string_view> reason = std::nullopt) const;

  // `LoginAnswer { body: ..., retry_after: ..., status: ... }`. A successful answer's body holds
  // the device code or the token and is shown redacted.
  std::string debug() const;

  friend bool operator==(const LoginAnswer&, const LoginAnswer&) = default;
};

}  // namespace kq_core::client::device_login
