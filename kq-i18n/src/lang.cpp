/*
 * Reduces a locale tag to its primary subtag to pick a supported language, and streams a language
 * as its tag.
 */
#include <kq_core/text.h>
#include <kq_i18n/lang.h>

namespace kq_i18n::lang {

std::optional<Lang> Lang::from_tag(std::string_view tag) {
  tag = kq_core::text::trim(tag);
  // Both "de-DE" and "de_AT.UTF-8" become "de". Without a separator the position is npos and the
  // whole tag is kept.
  tag = tag.substr(0, tag.find_first_of("-._@"));
  if (tag.empty()) return std::nullopt;
  std::string lower(tag);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "en") return Lang::En;
  if (lower == "de") return Lang::De;
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, Lang lang) {
  return out << lang.tag();
}

}  // namespace kq_i18n::lang
