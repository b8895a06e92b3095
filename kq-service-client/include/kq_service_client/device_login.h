// One device-authorization request and its raw answer. The login exchange judges the status
// itself (a 429 is waited out, a 5xx polled through), so nothing here maps a status to an error:
// `answer` never fails, and a request that got no answer is an answer with status 0 whose body is
// the transport's error text.
//
// The bodies of these answers carry the device code and the new device token: they are never
// logged, and neither is any request body.
#pragma once

#include <kq_core/client/device_login.h>
#include <kq_runtime/task.h>
#include <kq_service_client/http.h>

#include <optional>
#include <string>
#include <string_view>

namespace kq_service_client::device_login {

using kq_core::client::device_login::LoginAnswer;

inline constexpr std::string_view kTarget = "kq_service_client::device_login";

// Sends the request and records the answer: the status, the body decoded as UTF-8 (invalid
// sequences replaced by U+FFFD) and the first retry-after value when it is made of visible ASCII
// and tabs only. A failure to send is logged (DEBUG "device login request failed") and gives
// status 0 with the error text as body; so does a body that cannot be read, without a log event.
// An answer is logged as DEBUG "device login response" with its path and status.
kq_runtime::task::Task<LoginAnswer> answer(http::HttpClient http, http::Request request,
                                           std::string path);

// The header value when every byte is a visible ASCII character (space to tilde) or a tab.
std::optional<std::string> usable_retry_after(std::string_view value);

}  // namespace kq_service_client::device_login
