/*
 * Gives booking requests a debug text and decodes API error bodies.
 */
#include <kq_core/proto.h>
#include <kq_core/text.h>

namespace kq_core::proto {

std::string BookRequest::debug() const {
  std::string out = "BookRequest { target: ";
  if (const auto* ticket = std::get_if<BookTargetDto::Ticket>(&target)) {
    out += "Ticket { ticket: " + ticket->ticket.debug() + " }";
  } else {
    out += "WorkingTime";
  }
  out += ", text: " + text::debug_quoted(text) + ", note: " + text::debug_quoted(note) + " }";
  return out;
}

// A body that does not decode as an ApiError yields nothing, so callers such as
// LoginAnswer::failure must supply their own fallback.
std::optional<ApiError> read_api_error(std::string_view body) {
  auto error = wire::decode<ApiError>(body);
  if (!error) return std::nullopt;
  return std::move(error).value();
}

}  // namespace kq_core::proto
