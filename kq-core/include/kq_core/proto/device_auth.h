// The device-authorization messages: the start and poll requests and their answers. The device
// code and the token are secrets: diagnostic forms show them redacted.
#pragma once

#include <kq_core/proto.h>
#include <kq_core/wire.h>

#include <cstdint>
#include <string>
#include <variant>

namespace kq_core::proto::device_auth {

// What diagnostic forms show in place of a secret.
inline constexpr std::string_view kRedacted = "<redacted>";

struct DeviceAuthStartRequest {
  std::string name;
  DeviceKind kind = DeviceKind::Macos;
  friend bool operator==(const DeviceAuthStartRequest&, const DeviceAuthStartRequest&) = default;
};

struct DeviceAuthPollRequest {
  std::string device_code;  // secret

  std::string debug() const;
  friend bool operator==(const DeviceAuthPollRequest&, const DeviceAuthPollRequest&) = default;
};

struct DeviceAuthStartResponse {
  std::string device_code;  // secret
  std::string user_code;
  std::string verification_url;
  int64_t interval_seconds = 0;    // bounded by the caller when used
  int64_t expires_in_seconds = 0;  // bounded by the caller when used

  std::string debug() const;
  friend bool operator==(const DeviceAuthStartResponse&, const DeviceAuthStartResponse&) = default;
};

namespace poll {
struct Pending {
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Approved {
  std::string token;  // secret: the new device token
  MeDto me;
  friend bool operator==(const Approved&, const Approved&) = default;
};
struct Denied {
  friend bool operator==(const Denied&, const Denied&) = default;
};
struct Expired {
  friend bool operator==(const Expired&, const Expired&) = default;
};
}  // namespace poll

// The answer to a poll, tagged by "status".
struct DeviceAuthPoll : std::variant<poll::Pending, poll::Approved, poll::Denied, poll::Expired> {
  using Pending = poll::Pending;
  using Approved = poll::Approved;
  using Denied = poll::Denied;
  using Expired = poll::Expired;
  using variant::variant;

  // `Pending`, `Approved { token: "<redacted>", me: MeDto { ... } }`, `Denied`, `Expired`.
  std::string debug() const;
};

// `MeDto { user_id: ..., username: "...", ... }`
std::string debug(const MeDto& me);

}  // namespace kq_core::proto::device_auth

namespace kq_core::wire {

template <>
struct Wire<proto::device_auth::DeviceAuthStartRequest> {
  using T = proto::device_auth::DeviceAuthStartRequest;
  static constexpr std::string_view expected = "struct DeviceAuthStartRequest";
  static constexpr auto fields = std::tuple{required("name", &T::name), required("kind", &T::kind)};
};

template <>
struct Wire<proto::device_auth::DeviceAuthPollRequest> {
  using T = proto::device_auth::DeviceAuthPollRequest;
  static constexpr std::string_view expected = "struct DeviceAuthPollRequest";
  static constexpr auto fields = std::tuple{required("deviceCode", &T::device_code)};
};

template <>
struct Wire<proto::device_auth::DeviceAuthStartResponse> {
  using T = proto::device_auth::DeviceAuthStartResponse;
  static constexpr std::string_view expected = "struct DeviceAuthStartResponse";
  static constexpr auto fields =
      std::tuple{required("deviceCode", &T::device_code), required("userCode", &T::user_code),
                 required("verificationUrl", &T::verification_url),
                 required("intervalSeconds", &T::interval_seconds),
                 required("expiresInSeconds", &T::expires_in_seconds)};
};

template <>
struct Wire<proto::device_auth::DeviceAuthPoll::Approved> {
  using T = proto::device_auth::DeviceAuthPoll::Approved;
  static constexpr std::string_view expected = "struct variant DeviceAuthPoll::Approved";
  static constexpr auto fields = std::tuple{required("token", &T::token), required("me", &T::me)};
};

template <>
struct Wire<proto::device_auth::DeviceAuthPoll> {
  using T = proto::device_auth::DeviceAuthPoll;
  static constexpr std::string_view expected = "internally tagged enum DeviceAuthPoll";
  static constexpr std::string_view tag_key = "status";
  static constexpr auto cases =
      std::tuple{variant_case<T::Pending>("pending"), variant_case<T::Approved>("approved"),
                 variant_case<T::Denied>("denied"), variant_case<T::Expired>("expired")};
};

}  // namespace kq_core::wire
