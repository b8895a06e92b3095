/*
 * Small POSIX file helpers that report failures as the system's error text. read_text loads a
 * whole file and tells a missing one from an unreadable one, while create_private_dirs makes a
 * folder path. replace writes through write_all to a temporary file, flushes it and renames it
 * over the target, so a reader sees the old content or the new, never a part.
 */
#include <fcntl.h>
#include <kq_core/text.h>
#include <kq_desktop_client/files.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kq_desktop_client::files {

namespace fs = std::filesystem;
using kq_core::Err;
using kq_core::Result;

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

// An absent file gives an empty optional, not an error. A name that is too long counts as absent
// only if the caller passes MissingName::TooLong.
Result<std::optional<std::string>, std::string> read_text(const fs::path& path,
                                                          MissingName missing) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || (errno == ENAMETOOLONG && missing == MissingName::TooLong)) {
      return std::optional<std::string>();
    }
    return Err(errno_text(errno));
  }
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int error = errno;
      ::close(fd);
      return Err(errno_text(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!kq_core::text::is_valid_utf8(text)) {
    return Err(std::string("stream did not contain valid UTF-8"));
  }
  return std::optional<std::string>(std::move(text));
}

// Creates each missing level with mode 0700; levels that already exist keep their own mode.
Result<void, std::string> create_private_dirs(const fs::path& dir) {
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return Err(errno_text(errno));
  }
  // mkdir also gives EEXIST when the name belongs to a plain file, so the final path is checked to
  // be a folder.
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return Err(errno_text(errno));
  if (!S_ISDIR(info.st_mode)) return Err(errno_text(ENOTDIR));
  return {};
}

// On false, errno holds the reason; a write of zero bytes sets none, so EIO is filled in.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

Result<void, Failure> replace(const fs::path& path, std::string temp, std::string_view data,
                              unsigned mode) {
  // mkostemp overwrites the X's inside temp, so the later calls that use temp get the real name.
  const bool unique = temp.ends_with("XXXXXX");
  int fd;
  if (unique) {
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
  } else {
    // A fresh file rather than a truncated one: a stale temporary file's bits must not carry over.
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  }
  if (fd < 0) return Err(Failure{temp, errno_text(errno)});
  auto fail = [&](int error, const fs::path& failed_on) -> Result<void, Failure> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Err(Failure{failed_on, errno_text(error)});
  };
  int rc = 0;
  if (unique) {
    do rc = ::fchmod(fd, 0600);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(errno, temp);
  }
  if (!write_all(fd, data)) return fail(errno, temp);
  if (::fsync(fd) != 0) return fail(errno, temp);
  rc = ::close(fd);
  // Marks the descriptor as closed, so that fail does not close it a second time.
  fd = -1;
  if (rc != 0) return fail(errno, temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno, path);
  // Makes the rename itself durable; the new file is in place either way.
  fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (int dir_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace kq_desktop_client::files
