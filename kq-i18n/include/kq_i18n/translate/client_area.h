// The client catalogue area (see translate.h).
#pragma once

#include <kq_i18n/translate.h>

namespace kq_i18n::translate::client_area {

extern const AreaLoader LOADER;

}  // namespace kq_i18n::translate::client_area
