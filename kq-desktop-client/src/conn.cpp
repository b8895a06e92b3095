/*
 * Sorts service failures into connection states, words those states for the user, and builds the
 * client used to reach the service. The error's detail text is fixed when the state is made, while
 * the sentence around it is looked up later in the language asked for.
 */
#include <kq_core/text.h>
#include <kq_desktop_client/conn.h>
#include <kq_i18n/translate.h>
#include <kq_log/log.h>

namespace kq_desktop_client::conn {

namespace {
constexpr std::string_view kTarget = "kq_desktop_client::conn";
using kq_service_client::error::ClientError;
}  // namespace

ConnectionState ConnectionState::from_error(const ClientError& error) {
  if (error.is<ClientError::InvalidUrl>()) return NotConfigured{};
  if (error.is<ClientError::Unauthorized>()) return Unauthorized{};
  if (error.is<ClientError::Unreachable>() || error.is<ClientError::EventSocket>())
    return Offline{error.display()};
  // Status 429 and 500 upwards count as offline, like an unreachable service; a 404, say, falls
  // through to Error with the same text.
  if (const auto* service = error.as<ClientError::Service>();
      service && (service->status >= 500 || service->status == 429))
    return Offline{error.display()};
  return Error{error.display()};
}

std::optional<std::string> ConnectionState::problem(kq_i18n::Lang lang) const {
  using kq_i18n::translate::Args;
  if (std::holds_alternative<NotConfigured>(*this))
    return lang.lookup("client-conn-not-configured");
  if (std::holds_alternative<Unauthorized>(*this)) return lang.lookup("client-conn-unauthorized");
  if (const auto* offline = std::get_if<Offline>(this))
    return lang.lookup("client-conn-offline", Args().set("message", offline->message));
  if (const auto* error = std::get_if<Error>(this))
    return lang.lookup("client-error", Args().set("message", error->message));
  // Any state not handled above has nothing to report.
  return std::nullopt;
}

std::optional<kq_service_client::client::ServiceClient> service_client(
    const settings::Settings& settings, const std::optional<std::string>& token, kq_i18n::Lang lang,
    kq_service_client::http::Options http_options) {
  // A token of nothing but white space counts as none, yet a usable one is passed on untrimmed.
  if (!token || kq_core::text::trim(*token).empty()) return std::nullopt;
  auto client = kq_service_client::client::ServiceClient::create(settings.base_url(), *token,
                                                                 std::move(http_options));
  if (!client.ok()) {
    // The caller gets the same empty result as for a missing token, so only this warning tells
    // them apart.
    KQ_LOG_WARN(kTarget, "cannot create service client",
                kq_log::display("error", client.error().display()));
    return std::nullopt;
  }
  client->set_lang(lang);
  return std::move(client).value();
}

}  // namespace kq_desktop_client::conn
