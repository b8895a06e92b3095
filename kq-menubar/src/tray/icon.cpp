/*
 * Decodes PNG bytes into the tray icon; if that fails, it logs a warning and returns the
 * platform's fallback icon, so a bad image does not leave the caller without one.
 */
#include <kq_log/log.h>
#include <kq_menubar/tray/icon.h>
#include <kq_platform/tray_icon.h>

namespace kq_menubar::tray::icon {

kq_platform::status_item::Icon tray_icon(std::span<const uint8_t> png) {
  auto decoded = kq_platform::tray_icon::decode_png(png);
  if (decoded.ok()) return std::move(decoded).value();
  KQ_LOG_WARN(kTarget, "cannot decode the tray icon", kq_log::text("error", decoded.error()));
  return kq_platform::tray_icon::fallback_icon();
}

kq_platform::status_item::Icon tray_icon() {
  return tray_icon(kq_platform::tray_icon::png());
}

}  // namespace kq_menubar::tray::icon
