// kq-web page_assets: the files of the window's page, embedded at build time (kq-web/assets/,
// turned into a source file by assets/embed.cmake) and served from the application's own scheme.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace kq_web::page_assets {

// The page lives at kq://app/index.html; the scheme serves nothing but these assets. Its head
// links the stylesheet (tailwind.css): that link is the framework's stylesheet element, so a
// rendering, which is the body's markup, carries none of its own.
inline constexpr std::string_view kScheme = "kq";
inline constexpr std::string_view kOrigin = "kq://app";
inline constexpr std::string_view kIndexUrl = "kq://app/index.html";

// Sent with every asset and repeated in index.html: scripts, styles, images and fonts only from
// the application's scheme; no inline script, no network, no form targets.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src kq:; style-src kq:; img-src kq: data:; font-src kq:; "
    "base-uri 'none'; form-action 'none'";

struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view content_type;
  std::string_view bytes;
};

// The asset at an absolute path of the scheme; nullopt for any other path.
std::optional<Asset> find(std::string_view path);

namespace detail {
struct Embedded {
  std::string_view path;
  std::string_view bytes;
};
extern const Embedded kEmbedded[];
extern const size_t kEmbeddedCount;
}  // namespace detail

}  // namespace kq_web::page_assets
