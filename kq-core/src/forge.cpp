/*
 * Validates and normalises the forge kind, instance URL and project path that identify where a
 * ticket lives. The parse functions trim their input and return a value or an error quoting the
 * text as given, before trimming; the try_from forms take over a string and go through the same
 * checks.
 */
#include <kq_core/forge.h>
#include <kq_core/text.h>
#include <kq_core/url.h>

namespace kq_core::forge {

std::string_view to_text(ForgeKind kind) {
  switch (kind) {
    case ForgeKind::GitLab:
      return "gitlab";
    case ForgeKind::GitHub:
      return "github";
  }
  return "gitlab";
}

std::optional<ForgeKind> forge_kind_from_text(std::string_view text) {
  if (text == "gitlab") return ForgeKind::GitLab;
  if (text == "github") return ForgeKind::GitHub;
  return std::nullopt;
}

Result<InstanceUrl, error::Error> InstanceUrl::parse(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  std::string candidate(trimmed);
  // Input without a scheme is taken as https, so a bare host name is enough.
  if (trimmed.find("://") == std::string_view::npos) candidate = "https://" + candidate;
  const auto parsed = url::parse(candidate);
  if (!parsed.ok() || (parsed->scheme != "http" && parsed->scheme != "https")) {
    return Err(error::Error::InvalidInstanceUrl{std::string(text)});
  }
  // Only the origin is kept from the parsed URL.
  return InstanceUrl(parsed->origin());
}

Result<InstanceUrl, error::Error> InstanceUrl::try_from(std::string&& text) {
  const std::string owned = std::move(text);
  return parse(owned);
}

Result<ProjectPath, error::Error> ProjectPath::parse(std::string_view text) {
  std::string_view path = text::trim(text);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // TicketKey::parse splits at "|", so a path containing one would break a key into too many
  // parts.
  bool ok = !path.empty() && path.find('|') == std::string_view::npos;
  // Splitting at every "/" also catches "//" (an empty segment) and "/-/" (a "-" segment).
  size_t start = 0;
  while (ok) {
    const size_t slash = path.find('/', start);
    const std::string_view segment = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // "group/app" passes; "group/../app" fails at its second segment, which ends the loop.
    ok = !segment.empty() && segment != "." && segment != "-" && segment != "..";
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!ok) return Err(error::Error::InvalidProjectPath{std::string(text)});
  return ProjectPath(std::string(path));
}

Result<ProjectPath, error::Error> ProjectPath::try_from(std::string&& text) {
  const std::string owned = std::move(text);
  return parse(owned);
}

}  // namespace kq_core::forge
