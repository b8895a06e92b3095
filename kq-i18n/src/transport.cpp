/*
 * Turns connection and login failures into sentences by filling catalogue messages with the given
 * details.
 */
#include <kq_core/client/device_login.h>
#include <kq_core/text.h>
#include <kq_i18n/lang.h>
#include <kq_i18n/translate.h>

namespace kq_i18n::lang {

std::string Lang::network_error(std::string_view detail) const {
  return lookup("client-net-network-error", translate::Args().set("detail", detail));
}

std::string Lang::unexpected_response(std::string_view detail) const {
  // The server name is itself a catalogue text, looked up in the same language as the sentence
  // that receives it.
  const std::string server = lookup("client-net-server-service");
  return lookup("client-net-unexpected-response",
                translate::Args().set("server", server).set("detail", detail));
}

std::string Lang::login_failure(const kq_core::client::device_login::LoginFailure& failure) const {
  if (failure.status == 0) return network_error(failure.message);
  // A failure with a 2xx status is worded as an unexpected answer, because the number alone would
  // read like success.
  if (failure.status >= 200 && failure.status <= 299) return unexpected_response(failure.message);
  const std::string server = lookup("client-net-server-service");
  auto args = translate::Args().set("server", server).set("status", uint64_t{failure.status});
  const std::string_view detail = kq_core::text::trim(failure.message);
  // A blank detail selects the message without one: "The service answered 404." rather than a
  // sentence ending in a bare colon.
  if (detail.empty()) return lookup("client-net-http-status", args);
  return lookup("client-net-http-status-detail", args.set("detail", detail));
}

}  // namespace kq_i18n::lang
