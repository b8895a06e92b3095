#include <kq_i18n/lang.h>
#include <kq_i18n/translate.h>

namespace kq_i18n::lang {

std::string Lang::network_error(std::string_view detail) const {
  return lookup("client-net-network-error", translate::Args().set("detail", detail));
}

std::string Lang::unexpected_response(std::string_view detail) const {
  const std::string server = lookup("client-net-server-service");
  return lookup("client-net-unexpected-response",
                translate::Args().set("server", server).set("detail", detail));
}

}  // namespace kq_i18n::lang
