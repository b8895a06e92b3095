/*
 * Turns a ClientError into text for the user in a chosen language. user_message picks the text by
 * the error's case, and op_failed wraps that text in a sentence naming the operation that failed.
 * The untranslated form of the error goes only to the log, so the two forms stay apart.
 */
#include <kq_core/overloaded.h>
#include <kq_desktop_client/errors.h>
#include <kq_i18n/translate.h>
#include <kq_log/log.h>

namespace kq_desktop_client::errors {

namespace {
constexpr std::string_view kTarget = "kq_desktop_client::errors";
using kq_i18n::translate::Args;
using kq_service_client::error::ClientError;
}  // namespace

std::string user_message(const ClientError& error, kq_i18n::Lang lang) {
  using namespace kq_service_client::error::client_error;
  // Shared by the cases whose text names the server; the server's name is itself looked up, so it
  // follows the language too.
  const auto server_error = [&](const char* id) {
    return lang.lookup(id, Args().set("server", lang.lookup("client-net-server-service")));
  };
  // Every case named: a new case of ClientError does not compile until it has its text here.
  return std::visit(
      kq_core::Overloaded{
          [&](const InvalidUrl& invalid) {
            return lang.lookup("client-invalid-service-url", Args().set("url", invalid.url));
          },
          [&](const Unauthorized&) { return server_error("client-net-unauthorized"); },
          [&](const NotFound&) { return server_error("client-net-not-found"); },
          [&](const Service& service) { return service.message; },
          [&](const Unexpected& unexpected) {
            return lang.unexpected_response(unexpected.error.display());
          },
          [&](const Unreachable& unreachable) { return lang.network_error(unreachable.error); },
          [&](const EventSocket& socket) { return lang.network_error(socket.error); },
      },
      static_cast<const ClientError::variant&>(error));
}

// Logs as well as formats, so calling it twice for one failure writes two warnings.
std::string op_failed(kq_i18n::Lang lang, std::string_view operation, const ClientError& error) {
  KQ_LOG_WARN(kTarget, "write failed", kq_log::display("error", error.display()),
              kq_log::display("what", operation));
  return lang.lookup("client-op-failed",
                     Args().set("operation", operation).set("message", user_message(error, lang)));
}

}  // namespace kq_desktop_client::errors
