// File helpers of the settings and token stores: whole-file reads, private folders, and the
// replace-by-rename that keeps a file either old or new, never partly written.
#pragma once

#include <kq_core/result.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kq_desktop_client::files {

// The system's description of an errno value ("Permission denied").
std::string errno_text(int error);

// The file's bytes as UTF-8 text; none when it does not exist (ENOENT; with
// `MissingName::TooLong` also a name too long for the file system). Any other failure, and text
// that is not UTF-8, is the error description.
enum class MissingName : bool { NotFoundOnly, TooLong };
kq_core::Result<std::optional<std::string>, std::string> read_text(
    const std::filesystem::path& path, MissingName missing = MissingName::NotFoundOnly);

// Creates `dir` and its missing ancestors, each private to the user (0700).
kq_core::Result<void, std::string> create_private_dirs(const std::filesystem::path& dir);

// Writes all of `data` (repeating interrupted writes; no progress is EIO). False with errno set.
bool write_all(int fd, std::string_view data);

// A failed file operation: the file it failed on and the system's description.
struct Failure {
  std::filesystem::path path;
  std::string error;
};

// Writes `data` to a fresh `temp` (permission bits `mode` before the umask), flushes it to disk
// and renames it over `path`; a failure removes `temp` and leaves `path` as it was. A `temp`
// ending in "XXXXXX" is made unique and private (0600) instead. A failure names `temp` when the
// temporary file could not be made or written, `path` when it could not be renamed over it.
kq_core::Result<void, Failure> replace(const std::filesystem::path& path, std::string temp,
                                       std::string_view data, unsigned mode);

}  // namespace kq_desktop_client::files
