// Forges and where their projects live: the forge software, the address of a forge instance
// (always an http or https origin) and the path of a project on it. Instance addresses and
// project paths exist only in their validated, normalised form.
#pragma once

#include <kq_core/error.h>
#include <kq_core/result.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kq_core::forge {

enum class ForgeKind { GitLab, GitHub };

// "gitlab" or "github".
std::string_view to_text(ForgeKind kind);
// The exact text of a case (case-sensitive), else nullopt.
std::optional<ForgeKind> forge_kind_from_text(std::string_view text);

// The ASCII serialisation of an http or https origin: lower-case scheme, "://", the canonical
// host, and ":" with the port when it is not the scheme's default. Nothing else: no user info,
// path, query, fragment or trailing slash.
class InstanceUrl {
 public:
  // Trims Unicode white space, assumes "https://" when the text holds no "://", and keeps the
  // origin of the URL. Any other scheme, or no valid URL, is Error::InvalidInstanceUrl holding
  // the text exactly as passed.
  static Result<InstanceUrl, error::Error> parse(std::string_view text);
  static Result<InstanceUrl, error::Error> try_from(std::string&& text);

  const std::string& str() const { return text_; }

  friend bool operator==(const InstanceUrl&, const InstanceUrl&) = default;
  friend std::ostream& operator<<(std::ostream& out, const InstanceUrl& url) {
    return out << url.text_;
  }

 private:
  explicit InstanceUrl(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A project's path on its instance (groups and subgroups, then the project): never empty, no "/"
// at either end, no "|", and every "/"-separated segment non-empty and none of ".", "-", "..".
class ProjectPath {
 public:
  // Trims Unicode white space and every leading and trailing "/", then checks the rules above.
  // A failure is Error::InvalidProjectPath holding the text exactly as passed.
  static Result<ProjectPath, error::Error> parse(std::string_view text);
  static Result<ProjectPath, error::Error> try_from(std::string&& text);

  const std::string& str() const { return text_; }

  friend bool operator==(const ProjectPath&, const ProjectPath&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ProjectPath& path) {
    return out << path.text_;
  }

 private:
  explicit ProjectPath(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace kq_core::forge
