#include <kq_core/text.h>
#include <kq_log/log.h>
#include <kq_runtime/bridge.h>
#include <kq_service_client/device_login.h>

#include <algorithm>
#include <cstdint>

namespace kq_service_client::device_login {

namespace {

// The length of the well-formed UTF-8 sequence at `pos`, or of its longest invalid start (the
// "maximal subpart", at least one byte), which one U+FFFD then stands for. `valid` says which.
size_t sequence_at(std::string_view bytes, size_t pos, bool& valid) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(pos);
  valid = true;
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;  // the range of the first continuation byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  for (size_t i = 1; i < length; ++i) {
    if (pos + i >= bytes.size() || at(pos + i) < low || at(pos + i) > high) {
      valid = false;
      return i;
    }
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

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

std::string decode_utf8_lossy(std::string_view bytes) {
  if (kq_core::text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t pos = 0;
  while (pos < bytes.size()) {
    bool valid = false;
    const size_t length = sequence_at(bytes, pos, valid);
    if (valid) {
      out.append(bytes.substr(pos, length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    pos += length;
  }
  return out;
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
  co_return LoginAnswer{decode_utf8_lossy(response.body), std::move(retry_after), status};
}

}  // namespace kq_service_client::device_login
