/*
 * Turns a login answer into a failure to report, or into a debug line that shows the body only
 * when the status is not 2xx.
 */
#include <kq_core/client/device_login.h>
#include <kq_core/proto.h>
#include <kq_core/proto/device_auth.h>
#include <kq_core/text.h>
#include <kq_core/wire.h>

namespace kq_core::client::device_login {

LoginFailure LoginAnswer::failure(std::optional<std::string_view> reason) const {
  if (reason) return {std::string(*reason), status};
  // Status 0 means the body is itself the message; otherwise it is decoded as an API error, and an
  // undecodable body leaves the message empty.
  if (status == 0) return {body, 0};
  auto error = proto::read_api_error(body);
  return {error ? std::move(error->message) : std::string(), status};
}

std::string LoginAnswer::debug() const {
  const bool success = status >= 200 && status < 300;
  const std::string shown_body =
      text::debug_quoted(success ? proto::device_auth::kRedacted : std::string_view(body));
  return "LoginAnswer { body: " + shown_body + ", retry_after: " +
         (retry_after ? "Some(" + text::debug_quoted(*retry_after) + ")" : std::string("None")) +
         ", status: " + std::to_string(status) + " }";
}

}  // namespace kq_core::client::device_login
