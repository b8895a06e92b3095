/*
 * Renders each kind of ClientError as a single text, which the stream operator prints unchanged.
 */
#include <kq_core/overloaded.h>
#include <kq_service_client/error.h>

namespace kq_service_client::error {

std::string ClientError::display() const {
  // The visitor has no catch-all, so a new alternative does not compile until it gets a case here.
  // Each case must return std::string, which is why the bare literal is wrapped.
  return std::visit(
      kq_core::Overloaded{
          [](const InvalidUrl& e) { return "invalid service URL '" + e.url + "'"; },
          [](const Unauthorized&) { return std::string("the service rejected the device token"); },
          [](const NotFound& e) { return "not found: " + e.path; },
          [](const Service& e) {
            // The error code held beside the message is left out of the text.
            return "service error " + std::to_string(e.status) + ": " + e.message;
          },
          [](const Unexpected& e) {
            return "unexpected response from " + e.path + ": " + e.error.display();
          },
          [](const Unreachable& e) { return "service unreachable: " + e.error; },
          [](const EventSocket& e) { return "event socket failed: " + e.error; },
      },
      static_cast<const variant&>(*this));
}

std::ostream& operator<<(std::ostream& out, const ClientError& error) {
  return out << error.display();
}

}  // namespace kq_service_client::error
