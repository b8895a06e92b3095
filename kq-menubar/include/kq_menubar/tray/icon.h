// The status item's icon: the built-in clock glyph decoded into RGBA pixels, or the stand-in image
// when it cannot be decoded (logged once as WARN "cannot decode the tray icon").
#pragma once

#include <kq_platform/status_item.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace kq_menubar::tray::icon {

inline constexpr std::string_view kTarget = "kq_menubar::tray";

// The icon decoded from `png`, by default the built-in one.
kq_platform::status_item::Icon tray_icon(std::span<const uint8_t> png);
kq_platform::status_item::Icon tray_icon();

}  // namespace kq_menubar::tray::icon
