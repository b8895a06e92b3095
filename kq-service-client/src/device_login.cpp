/*
 * Performs one device login request and hands back its answer unjudged: body text, usable
 * retry-after value and status. A transport failure takes the same shape, with the error text as
 * the body and status 0.
 */
#include <kq_core/text.h>
#include <kq_log/log.h>
#include <kq_service_client/device_login.h>

#include <algorithm>
#include <cstdint>

namespace kq_service_client::device_login {

namespace {

// The first retry-after header of the answer, present or not; an empty value is still present.
std::optional<std::string_view> first_retry_after(const http::Response& response) {
  for (const auto& [name, value] : response.headers) {
    // An exact comparison is enough because the transport stores answer header names in lower
    // case.
    if (name == "retry-after") return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> usable_retry_after(std::string_view value) {
  // One control byte other than tab, or one byte outside ASCII, refuses the whole value. An empty
  // value passes, since all_of is true for an empty range.
  const bool visible = std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
  if (!visible) return std::nullopt;
  return std::string(value);
}

kq_runtime::task::Task<LoginAnswer> answer(http::HttpClient http, http::Request request,
                                           std::string path) {
  // A named argument: g++ 12 destroys a braced temporary in a co_await expression twice.
  http::FailureLog log{std::string(kTarget), "device login request failed", path};
  http::Exchanged outcome =
      co_await http::exchange(std::move(http), std::move(request), std::move(log));
  if (!outcome.ok()) co_return LoginAnswer{std::move(outcome).error().text, std::nullopt, 0};
  const http::Response& response = outcome.value();
  std::optional<std::string> retry_after;
  // A refused value ends up like an absent header; a later duplicate is not tried.
  if (auto raw = first_retry_after(response)) retry_after = usable_retry_after(*raw);
  // Clamped before narrowing: a plain cast would turn 65536 into 0, the status that marks a
  // transport failure.
  const auto status = static_cast<uint16_t>(std::min<unsigned>(response.status, UINT16_MAX));
  KQ_LOG_DEBUG(kTarget, "device login response", kq_log::display("path", path),
               kq_log::number("status", static_cast<unsigned>(status)));
  co_return LoginAnswer{kq_core::text::to_utf8_lossy(response.body), std::move(retry_after),
                        status};
}

}  // namespace kq_service_client::device_login
