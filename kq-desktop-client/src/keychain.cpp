#include <kq_core/text.h>
#include <kq_desktop_client/app.h>
#include <kq_desktop_client/keychain.h>
#include <kq_desktop_client/paths.h>
#include <kq_log/log.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kq_desktop_client::keychain {

namespace fs = std::filesystem;
using kq_core::Err;
using kq_core::Result;
using secret::Failure;

namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

// The token file's text; none when it does not exist. A name too long for the file system
// cannot exist either, so the keychain is still asked.
Result<std::optional<std::string>, std::string> read_token_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENAMETOOLONG) return std::optional<std::string>();
    return Err(errno_text(errno));
  }
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return Err(errno_text(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!kq_core::text::is_valid_utf8(text)) return Err(std::string("stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(text));
}

// Creates `dir` and its missing ancestors, private to the user.
Result<void, std::string> create_private_dirs(const fs::path& dir) {
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    if (part == "/" || part.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return Err(errno_text(errno));
  }
  struct stat info{};
  if (::stat(dir.c_str(), &info) != 0) return Err(errno_text(errno));
  if (!S_ISDIR(info.st_mode)) return Err(errno_text(ENOTDIR));
  return {};
}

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

// Writes the token to a private temporary sibling, flushes it and renames it into place, so the
// file is always either the old token or the whole new one, and never readable by others.
Result<void, std::string> write_token_file(const fs::path& path, std::string_view token) {
  fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  KQ_TRY_VOID(create_private_dirs(parent));
  std::string temp = (parent / ".token-XXXXXX").string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // 0600
  if (fd < 0) return Err(errno_text(errno));
  auto fail = [&](int error) -> Result<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Err(errno_text(error));
  };
  int rc;
  do rc = ::fchmod(fd, 0600); while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(errno);
  if (!write_all(fd, token)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  // Make the rename itself durable; the token is in place either way.
  if (int dir_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

KeychainError token_file_error(const fs::path& path, std::string system_error) {
  return KeychainError::TokenFile{path, std::move(system_error)};
}

}  // namespace

std::string KeychainError::display() const {
  struct Visitor {
    std::string operator()(const Access& e) const { return "keychain access failed: " + e.description; }
    std::string operator()(const TokenFile& e) const {
      return "token file " + paths::display(e.path) + ": " + e.system_error;
    }
    std::string operator()(const FromEnv& e) const {
      return "the token comes from $" + e.variable + " and cannot be changed here";
    }
  };
  return std::visit(Visitor{}, case_);
}

std::ostream& operator<<(std::ostream& out, const KeychainError& error) {
  return out << error.display();
}

std::string_view normalise_base_url(std::string_view url) {
  std::string_view trimmed = kq_core::text::trim(url);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  return trimmed;
}

TokenStore::TokenStore(fs::path dir, std::string env_var,
                       std::shared_ptr<secret::SecretBackend> backend)
    : dir_(std::move(dir)), env_var_(std::move(env_var)), backend_(std::move(backend)) {}

namespace {

// The variable's trimmed value when it is set, UTF-8 and not blank.
std::optional<std::string> env_token(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || !kq_core::text::is_valid_utf8(value)) return std::nullopt;
  std::string_view trimmed = kq_core::text::trim(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

TokenSource TokenStore::source() const {
  return env_token(env_var_) ? TokenSource::Env : TokenSource::Keychain;
}

fs::path TokenStore::file_path(std::string_view base_url) const {
  std::string_view url = normalise_base_url(base_url);
  std::string name = "token-";
  size_t pos = 0;
  while (pos < url.size()) {
    char c = url[pos];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += c;
      ++pos;
    } else {
      // One "_" per character, however many bytes it takes.
      kq_core::text::decode_utf8(url, pos);
      name += '_';
    }
  }
  return dir_ / name;
}

Result<std::optional<std::string>, KeychainError> TokenStore::load(
    std::string_view base_url) const {
  if (source() == TokenSource::Env) return env_token(env_var_);

  fs::path path = file_path(base_url);
  auto file = read_token_file(path);
  if (!file) return Err(token_file_error(path, file.error()));
  if (*file) {
    std::string_view token = kq_core::text::trim(**file);
    if (!token.empty()) return std::optional<std::string>(std::string(token));
  }

  auto password = backend_->read(app::kIdentifier, normalise_base_url(base_url));
  if (password) return std::optional<std::string>(std::move(*password));
  const secret::SecretError& error = password.error();
  switch (error.failure) {
    case Failure::NoEntry: return std::optional<std::string>();
    case Failure::Unavailable:
      KQ_LOG_DEBUG(kTarget, "no keychain and no token file",
                   kq_log::display("error", error.description));
      return std::optional<std::string>();
    case Failure::Error: break;
  }
  return Err(KeychainError(KeychainError::Access{error.description}));
}

Result<TokenPlace, KeychainError> TokenStore::store(std::string_view base_url,
                                                    std::string_view token) const {
  if (source() == TokenSource::Env) return Err(KeychainError(KeychainError::FromEnv{env_var_}));
  fs::path path = file_path(base_url);
  std::string_view account = normalise_base_url(base_url);
  std::string_view trimmed = kq_core::text::trim(token);

  if (trimmed.empty()) {
    auto removed = backend_->remove(app::kIdentifier, account);
    if (!removed && removed.error().failure == Failure::Error) {
      return Err(KeychainError(KeychainError::Access{removed.error().description}));
    }
    KQ_TRY_VOID(remove_file(path));
    return TokenPlace::Keychain;
  }

  auto written = backend_->write(app::kIdentifier, account, trimmed);
  if (written) {
    // A file left from an earlier run would shadow the new keychain item.
    KQ_TRY_VOID(remove_file(path));
    KQ_LOG_INFO(kTarget, "device token stored in the keychain", kq_log::text("account", base_url));
    return TokenPlace::Keychain;
  }
  const secret::SecretError& error = written.error();
  if (error.failure != Failure::Unavailable) {
    return Err(KeychainError(KeychainError::Access{error.description}));
  }
  auto saved = write_token_file(path, trimmed);
  if (!saved) return Err(token_file_error(path, saved.error()));
  KQ_LOG_WARN(kTarget, "no keychain, token stored in a private file",
              kq_log::display("error", error.description),
              kq_log::display("path", paths::display(path)));
  return TokenPlace::File;
}

Result<void, KeychainError> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENAMETOOLONG) return {};
  return Err(token_file_error(path, errno_text(errno)));
}

}  // namespace kq_desktop_client::keychain
