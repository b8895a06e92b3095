/*
 * Binds the core area to one embedded file, parsed on first use.
 */
#include <kq_i18n/translate/core_area.h>

namespace kq_i18n::translate::core_area {

namespace {
constexpr std::string_view kFiles[] = {"core.ftl"};
}

constinit const AreaLoader LOADER{"core", kFiles};

}  // namespace kq_i18n::translate::core_area
