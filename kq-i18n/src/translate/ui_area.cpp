/*
 * Binds the ui area to one embedded file, parsed on first use.
 */
#include <kq_i18n/translate/ui_area.h>

namespace kq_i18n::translate::ui_area {

namespace {
constexpr std::string_view kFiles[] = {"ui.ftl"};
}

constinit const AreaLoader LOADER{"ui", kFiles};

}  // namespace kq_i18n::translate::ui_area
