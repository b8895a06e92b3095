/*
 * Finds an embedded asset by exact path in a linear scan and derives its content type from the
 * path's ending, for serve_asset to answer page requests.
 */
#include <kq_web/page_assets.h>

namespace kq_web::page_assets {

namespace {

std::string_view content_type_of(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  // The endings match case-sensitively, so "/a.CSS" also ends up here.
  return "application/octet-stream";
}

}  // namespace

std::optional<Asset> find(std::string_view path) {
  for (size_t i = 0; i < detail::kEmbeddedCount; ++i) {
    const detail::Embedded& e = detail::kEmbedded[i];
    // The path comes from the table entry, so the asset does not refer to the caller's text.
    if (e.path == path) return Asset{e.path, content_type_of(e.path), e.bytes};
  }
  return std::nullopt;
}

}  // namespace kq_web::page_assets
