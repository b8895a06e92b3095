// The tray icon: a clock glyph, 64 x 64 pixels, every pixel black with the shape in the alpha
// channel (a template image), compiled into the program as PNG bytes and decoded with libpng.
// The same glyph as a symbolic SVG lets panels that recolour icons paint it in their text colour.
#pragma once

#include <kq_core/result.h>
#include <kq_platform/status_item.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kq_platform::tray_icon {

// The PNG bytes of the tray icon.
std::span<const uint8_t> png();

// The tray icon as an SVG whose shapes are filled paths only, for symbolic icon themes.
std::string_view symbolic_svg();

// Decodes PNG bytes into 8-bit RGBA pixels in row order. Images larger than 4096 x 4096 are
// refused. The error is the decoder's message.
kq_core::Result<status_item::Icon, std::string> decode_png(std::span<const uint8_t> bytes);

// A stand-in used when the tray icon cannot be decoded: 460 x 460 RGBA, a black disc.
status_item::Icon fallback_icon();

}  // namespace kq_platform::tray_icon
