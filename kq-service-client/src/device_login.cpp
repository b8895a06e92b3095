#include <kq_core/text.h>
#include <kq_log/log.h>
#include <kq_runtime/bridge.h>
#include <kq_service_client/device_login.h>

#include <algorithm>
#include <cstdint>

namespace kq_service_client::device_login {

namespace {

// The first retry-after header of the answer, present or not; an empty value is still present.
std::optional<std::string_view> first_retry_after(const http::Response& response) {
  for (const auto& [name, value] : response.headers) {
    if (name == "retry-after") return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> usable_retry_after(std::string_view value) {
  const bool visible = std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
  if (!visible) return std::nullopt;
  return std::string(value);
}

kq_runtime::task::Task<LoginAnswer> answer(http::HttpClient http, http::Request request,
                                           std::string path) {
  using Transport = kq_core::Result<http::Response, http::TransportError>;
  auto [done, pending] = kq_runtime::bridge::completion<Transport>();
  http.send(std::move(request),
            [done = done](Transport outcome) { done.complete(std::move(outcome)); });
  std::optional<Transport> outcome = co_await std::move(pending);
  if (!outcome) {
    outcome = Transport(kq_core::Err(http::TransportError{"the transfer was abandoned", false}));
  }
  if (!outcome->ok()) {
    http::TransportError failure = std::move(*outcome).error();
    // A body cut short is a failure to read an answer that did arrive: no event for it.
    if (!failure.answer_started) {
      KQ_LOG_DEBUG(kTarget, "device login request failed", kq_log::display("path", path),
                   kq_log::display("error", failure.text));
    }
    co_return LoginAnswer{std::move(failure.text), std::nullopt, 0};
  }
  const http::Response& response = outcome->value();
  std::optional<std::string> retry_after;
  if (auto raw = first_retry_after(response)) retry_after = usable_retry_after(*raw);
  const auto status = static_cast<uint16_t>(std::min<unsigned>(response.status, UINT16_MAX));
  KQ_LOG_DEBUG(kTarget, "device login response", kq_log::display("path", path),
               kq_log::number("status", static_cast<unsigned>(status)));
  co_return LoginAnswer{kq_core::text::to_utf8_lossy(response.body), std::move(retry_after),
                        status};
}

}  // namespace kq_service_client::device_login
