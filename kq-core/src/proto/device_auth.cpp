/*
 * Builds debug texts for the device login messages. The device code and the token are replaced by
 * one fixed marker, while the user code, the verification URL and the account details are printed
 * as they are.
 */
#include <kq_core/proto/device_auth.h>
#include <kq_core/text.h>

namespace kq_core::proto::device_auth {

namespace {

// The marker is quoted like any other string, so redacted fields keep the shape of the rest.
std::string redacted() {
  return text::debug_quoted(kRedacted);
}

}  // namespace

std::string debug(const MeDto& me) {
  return "MeDto { user_id: " + me.user_id.to_string() +
         ", username: " + text::debug_quoted(me.username) +
         ", name: " + text::debug_quoted(me.name) + ", avatar_url: " +
         (me.avatar_url ? "Some(" + text::debug_quoted(*me.avatar_url) + ")" : "None") +
         ", device_id: " + me.device_id.to_string() +
         ", device_name: " + text::debug_quoted(me.device_name) +
         ", device_kind: " + std::string(wire::wire_text(me.device_kind)) + " }";
}

std::string DeviceAuthPollRequest::debug() const {
  return "DeviceAuthPollRequest { device_code: " + redacted() + " }";
}

std::string DeviceAuthStartResponse::debug() const {
  return "DeviceAuthStartResponse { device_code: " + redacted() +
         ", user_code: " + text::debug_quoted(user_code) +
         ", verification_url: " + text::debug_quoted(verification_url) +
         ", interval_seconds: " + std::to_string(interval_seconds) +
         ", expires_in_seconds: " + std::to_string(expires_in_seconds) + " }";
}

std::string DeviceAuthPoll::debug() const {
  if (const auto* approved = std::get_if<Approved>(this)) {
    // The namespace is spelled out because the member debug hides the free function of that name.
    return "Approved { token: " + redacted() + ", me: " + device_auth::debug(approved->me) + " }";
  }
  if (std::holds_alternative<Pending>(*this)) return "Pending";
  if (std::holds_alternative<Denied>(*this)) return "Denied";
  // The three cases tested above leave only this one.
  return "Expired";
}

}  // namespace kq_core::proto::device_auth
