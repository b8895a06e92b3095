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
  if (const auto* invalid = error.as<ClientError::InvalidUrl>())
    return lang.lookup("client-invalid-service-url", Args().set("url", invalid->url));
  if (error.is<ClientError::Unauthorized>() || error.is<ClientError::NotFound>()) {
    const std::string server = lang.lookup("client-net-server-service");
    const char* id =
        error.is<ClientError::Unauthorized>() ? "client-net-unauthorized" : "client-net-not-found";
    return lang.lookup(id, Args().set("server", server));
  }
  if (const auto* service = error.as<ClientError::Service>()) return service->message;
  if (const auto* unexpected = error.as<ClientError::Unexpected>())
    return lang.unexpected_response(unexpected->error.display());
  if (const auto* unreachable = error.as<ClientError::Unreachable>())
    return lang.network_error(unreachable->error);
  const auto* socket = error.as<ClientError::EventSocket>();
  return lang.network_error(socket->error);
}

std::string op_failed(kq_i18n::Lang lang, std::string_view operation, const ClientError& error) {
  KQ_LOG_WARN(kTarget, "write failed", kq_log::display("error", error.display()),
              kq_log::display("what", operation));
  return lang.lookup("client-op-failed",
                     Args().set("operation", operation).set("message", user_message(error, lang)));
}

}  // namespace kq_desktop_client::errors
