/*
 * Serves the embedded PNG and SVG tray images as views that copy nothing, decodes PNG bytes into
 * an RGBA icon, and draws a plain disc that needs no image data. Decoding reports failure as an
 * error string instead of a partial icon. The functions share no mutable state, so they can be
 * called in any order.
 */
#include <kq_platform/tray_icon.h>
#include <png.h>

#include <cstring>

namespace kq_platform::tray_icon {

namespace detail {
// Generated at build time from kq-platform/assets (embed_tray_icon.cmake).
extern const unsigned char kTrayIconPng[];
extern const std::size_t kTrayIconPngSize;
extern const unsigned char kTrayIconSymbolicSvg[];
extern const std::size_t kTrayIconSymbolicSvgSize;
}  // namespace detail

namespace {
constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kFallbackSide = 460;

// Frees libpng's decoder state on every path out of decode_png.
struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};
}  // namespace

std::span<const uint8_t> png() {
  return {detail::kTrayIconPng, detail::kTrayIconPngSize};
}

std::string_view symbolic_svg() {
  return {reinterpret_cast<const char*>(detail::kTrayIconSymbolicSvg),
          detail::kTrayIconSymbolicSvgSize};
}

kq_core::Result<status_item::Icon, std::string> decode_png(std::span<const uint8_t> bytes) {
  png_image image;
  // Zeroed before the guard exists, since libpng expects a null opaque pointer when it starts
  // reading.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return kq_core::Err(std::string(image.message));
  }
  // Only the header has been read here, so the limit caps the pixel buffer at 4096 x 4096 x 4
  // bytes, 64 MiB, before it is allocated.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    return kq_core::Err("image of " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " pixels is out of range");
  }
  // Must precede the resize: PNG_IMAGE_SIZE derives the bytes per pixel from this format.
  image.format = PNG_FORMAT_RGBA;
  status_item::Icon icon;
  icon.width = image.width;
  icon.height = image.height;
  icon.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr) == 0) {
    return kq_core::Err(std::string(image.message));
  }
  return icon;
}

status_item::Icon fallback_icon() {
  status_item::Icon icon;
  icon.width = kFallbackSide;
  icon.height = kFallbackSide;
  icon.rgba.assign(size_t{kFallbackSide} * kFallbackSide * 4, 0);
  const double center = kFallbackSide / 2.0;
  const double radius = kFallbackSide / 2.0 - 2.0;
  for (uint32_t y = 0; y < kFallbackSide; ++y) {
    for (uint32_t x = 0; x < kFallbackSide; ++x) {
      const double dx = x + 0.5 - center;
      const double dy = y + 0.5 - center;
      // Tests pixel centres: in row 230, x = 1 lies 228.5 from the centre and stays transparent; x
      // = 2 is inside radius 228.
      if (dx * dx + dy * dy <= radius * radius) {
        // Only alpha is set, so the disc is opaque black.
        icon.rgba[(size_t{y} * kFallbackSide + x) * 4 + 3] = 255;
      }
    }
  }
  return icon;
}

}  // namespace kq_platform::tray_icon
