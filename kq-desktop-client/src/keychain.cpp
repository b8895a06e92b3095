/*
 * Finds, saves and removes the device token for a service address. An environment variable wins
 * over everything else and makes the token read-only; next comes a token file, then the keychain.
 * store prefers the keychain and writes the file only when no keychain is available. Because load
 * looks at the file first, store removes it whenever the keychain has taken the new token.
 */
#include <kq_core/text.h>
#include <kq_desktop_client/app.h>
#include <kq_desktop_client/files.h>
#include <kq_desktop_client/keychain.h>
#include <kq_desktop_client/paths.h>
#include <kq_desktop_client/settings.h>
#include <kq_log/log.h>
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

// Writes the token to a private temporary sibling, flushes it and renames it into place, so the
// file is always either the old token or the whole new one, and never readable by others.
Result<void, files::Failure> write_token_file(const fs::path& path, std::string_view token) {
  fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (auto made = files::create_private_dirs(parent); !made)
    return Err(files::Failure{path, std::move(made).error()});
  // The temporary file sits in the same folder because a rename works only within one file system.
  return files::replace(path, (parent / ".token-XXXXXX").string(), token, 0600);
}

KeychainError token_file_error(const fs::path& path, std::string system_error) {
  return KeychainError::TokenFile{path, std::move(system_error)};
}

}  // namespace

std::string KeychainError::display() const {
  struct Visitor {
    std::string operator()(const Access& e) const {
      return "keychain access failed: " + e.description;
    }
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

TokenStore::TokenStore(fs::path dir, std::string env_var,
                       std::shared_ptr<secret::SecretBackend> backend)
    : dir_(std::move(dir)), env_var_(std::move(env_var)), backend_(std::move(backend)) {}

namespace {

// The variable's trimmed value when it is set, UTF-8 and not blank.
std::optional<std::string> env_token(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // A value that is unusable counts as unset, so the file and the keychain are consulted instead
  // of an error being raised.
  if (value == nullptr || !kq_core::text::is_valid_utf8(value)) return std::nullopt;
  std::string_view trimmed = kq_core::text::trim(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// Reads the environment anew on each call; nothing is cached.
TokenSource TokenStore::source() const {
  return env_token(env_var_) ? TokenSource::Env : TokenSource::Keychain;
}

// Builds a file name from the address by keeping ASCII letters and digits and replacing everything
// else: "a.b:80" becomes "token-a_b_80". load and store both go through here, so changing the
// scheme would leave existing files unfound.
fs::path TokenStore::file_path(std::string_view base_url) const {
  std::string_view url = settings::base_url_of(base_url);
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

// An empty optional means that no token exists anywhere; an error means a place could not be read,
// so the answer is unknown.
Result<std::optional<std::string>, KeychainError> TokenStore::load(
    std::string_view base_url) const {
  if (source() == TokenSource::Env) return env_token(env_var_);

  fs::path path = file_path(base_url);
  // A name too long for the file system cannot exist: the keychain is still asked.
  auto file = files::read_text(path, files::MissingName::TooLong);
  // An unreadable file ends the search, so the keychain's token is not used in its place.
  if (!file) return Err(token_file_error(path, file.error()));
  if (*file) {
    std::string_view token = kq_core::text::trim(**file);
    // A blank file is treated like a missing one, and the search goes on to the keychain.
    if (!token.empty()) return std::optional<std::string>(std::string(token));
  }

  auto password = backend_->read(app::kIdentifier, settings::base_url_of(base_url));
  if (password) return std::optional<std::string>(std::move(*password));
  const secret::SecretError& error = password.error();
  // No entry and no keychain both come out as no token; only a real keychain error reaches the
  // caller.
  switch (error.failure) {
    case Failure::NoEntry:
      return std::optional<std::string>();
    case Failure::Unavailable:
      KQ_LOG_DEBUG(kTarget, "no keychain and no token file",
                   kq_log::display("error", error.description));
      return std::optional<std::string>();
    case Failure::Error:
      break;
  }
  return Err(KeychainError(KeychainError::Access{error.description}));
}

Result<TokenPlace, KeychainError> TokenStore::store(std::string_view base_url,
                                                    std::string_view token) const {
  // Refused because load would go on returning the variable's value, whatever was saved here.
  if (source() == TokenSource::Env) return Err(KeychainError(KeychainError::FromEnv{env_var_}));
  fs::path path = file_path(base_url);
  std::string_view account = settings::base_url_of(base_url);
  std::string_view trimmed = kq_core::text::trim(token);

  // A blank token means delete: both the keychain item and the file go, since either one left
  // behind would be found by load.
  if (trimmed.empty()) {
    auto removed = backend_->remove(app::kIdentifier, account);
    // Having no entry or no keychain is fine here, as there is nothing to remove. A real error
    // returns before the file is touched.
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
  // Only a missing keychain leads to the file. If a keychain is there but refuses, the caller gets
  // the error and the token is not written to disk.
  if (error.failure != Failure::Unavailable) {
    return Err(KeychainError(KeychainError::Access{error.description}));
  }
  // Said before the write, so a token file that then cannot be written still shows why the
  // keychain was passed over.
  KQ_LOG_WARN(kTarget, "no keychain, token stored in a private file",
              kq_log::display("error", error.description),
              kq_log::display("path", paths::display(path)));
  auto saved = write_token_file(path, trimmed);
  // The path comes from the failure, as it may be the temporary file and not the token file.
  if (!saved) return Err(token_file_error(saved.error().path, saved.error().error));
  return TokenPlace::File;
}

Result<void, KeychainError> remove_file(const fs::path& path) {
  // Succeeds when there is no such file, so callers need not check first. A name the file system
  // finds too long cannot exist either.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENAMETOOLONG) return {};
  return Err(token_file_error(path, files::errno_text(errno)));
}

}  // namespace kq_desktop_client::keychain
