// The ui catalogue area (see translate.h).
#pragma once

#include <kq_i18n/translate.h>

namespace kq_i18n::translate::ui_area {

extern const AreaLoader LOADER;

}  // namespace kq_i18n::translate::ui_area
