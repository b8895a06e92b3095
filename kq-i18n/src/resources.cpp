/*
 * Finds an embedded text by linear scan; language and name must both match exactly, otherwise the
 * result is nullopt.
 */
#include <kq_i18n/resources.h>

namespace kq_i18n::resources {

std::optional<std::string_view> find(std::string_view language, std::string_view name) {
  for (const auto& file : all()) {
    if (file.language == language && file.name == name) return file.text;
  }
  return std::nullopt;
}

}  // namespace kq_i18n::resources
