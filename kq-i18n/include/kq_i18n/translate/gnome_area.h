// The gnome catalogue area (see translate.h).
#pragma once

#include <kq_i18n/translate.h>

namespace kq_i18n::translate::gnome_area {

extern const AreaLoader LOADER;

}  // namespace kq_i18n::translate::gnome_area
