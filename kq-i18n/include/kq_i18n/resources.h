// The catalogue resources (resources/<language>/<name>.ftl), embedded into the binary at build
// time: no file is read at run time.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace kq_i18n::resources {

struct File {
  std::string_view language;  // "en", "de"
  std::string_view name;      // "core.ftl"
  std::string_view text;      // UTF-8 Fluent source
};

// Every embedded file, sorted by language, then name. Defined in a generated source file.
std::span<const File> all();

std::optional<std::string_view> find(std::string_view language, std::string_view name);

}  // namespace kq_i18n::resources
