/*
 * Binds the gnome area to two embedded files, listed in parsing order.
 */
#include <kq_i18n/translate/gnome_area.h>

namespace kq_i18n::translate::gnome_area {

namespace {
constexpr std::string_view kFiles[] = {"gnome.ftl", "gnome-update.ftl"};
}

constinit const AreaLoader LOADER{"gnome", kFiles};

}  // namespace kq_i18n::translate::gnome_area
