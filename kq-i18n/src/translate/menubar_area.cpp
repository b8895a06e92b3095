/*
 * Binds the menubar area to its file; its ids start with "menu-", not "menubar-".
 */
#include <kq_i18n/translate/menubar_area.h>

namespace kq_i18n::translate::menubar_area {

namespace {
constexpr std::string_view kFiles[] = {"menubar.ftl"};
}

constinit const AreaLoader LOADER{"menubar", kFiles};

}  // namespace kq_i18n::translate::menubar_area
