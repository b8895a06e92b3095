/*
 * Binds the client area to its two embedded files, listed in parsing order.
 */
#include <kq_i18n/translate/client_area.h>

namespace kq_i18n::translate::client_area {

namespace {
constexpr std::string_view kFiles[] = {"client.ftl", "client-shared.ftl"};
}

constinit const AreaLoader LOADER{"client", kFiles};

}  // namespace kq_i18n::translate::client_area
