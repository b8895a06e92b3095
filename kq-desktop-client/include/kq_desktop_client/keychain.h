// The device-token store: where the token that authenticates this device to the service comes
// from, and where a new one is kept.
//
// Three places, tried in order: the override variable (KQ_MENUBAR_TOKEN), a private token file in
// the settings folder, and the keychain (service = the application identifier, account = the
// normalised base URL). Each base URL has its own file and keychain item. The token is never
// logged and never part of an error text. Every operation but `source` and `file_path` blocks.
#pragma once

#include <kq_core/result.h>
#include <kq_desktop_client/secret.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace kq_desktop_client::keychain {

inline constexpr std::string_view kTarget = "kq_desktop_client::keychain";

enum class TokenSource : uint8_t {
  Env,       // the override variable is set and not blank: the only source, read-only
  Keychain,  // the token file or the keychain; a device login can store a token
};

enum class TokenPlace : uint8_t {
  Keychain,  // the keychain item
  File,      // the token file, because no keychain is available
};

class KeychainError {
 public:
  struct Access {
    std::string description;  // the keychain layer's
    friend bool operator==(const Access&, const Access&) = default;
  };
  struct TokenFile {
    std::filesystem::path path;
    std::string system_error;
    friend bool operator==(const TokenFile&, const TokenFile&) = default;
  };
  struct FromEnv {
    std::string variable;
    friend bool operator==(const FromEnv&, const FromEnv&) = default;
  };
  using Case = std::variant<Access, TokenFile, FromEnv>;

  template <class C, class = std::enable_if_t<std::is_constructible_v<Case, C&&> &&
                                              !std::is_same_v<std::decay_t<C>, KeychainError>>>
  KeychainError(C&& c) : case_(std::forward<C>(c)) {}  // NOLINT(google-explicit-constructor)

  const Case& get() const { return case_; }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&case_);
  }

  // "keychain access failed: {}", "token file {}: {}",
  // "the token comes from ${} and cannot be changed here".
  std::string display() const;

  friend bool operator==(const KeychainError&, const KeychainError&) = default;

 private:
  Case case_;
};

std::ostream& operator<<(std::ostream& out, const KeychainError& error);

// A plain value; copy it freely. The keychain backend is shared.
class TokenStore {
 public:
  TokenStore(std::filesystem::path dir, std::string env_var,
             std::shared_ptr<secret::SecretBackend> backend = secret::system_backend());

  const std::filesystem::path& dir() const { return dir_; }
  const std::string& env_var() const { return env_var_; }

  // Env when the variable is set, valid UTF-8 and not blank; else Keychain. Reads the
  // environment only.
  TokenSource source() const;

  // `dir` joined with "token-" and the normalised base URL, every character but ASCII letters
  // and digits replaced by one "_".
  std::filesystem::path file_path(std::string_view base_url) const;

  // The variable (when it is the source), else the token file, else the keychain. An
  // unavailable keychain is no error: none.
  kq_core::Result<std::optional<std::string>, KeychainError> load(std::string_view base_url) const;

  // Stores the trimmed token in the keychain, or in the token file when no keychain is
  // available. A blank token removes the stored one (keychain item and file).
  kq_core::Result<TokenPlace, KeychainError> store(std::string_view base_url,
                                                   std::string_view token) const;

 private:
  std::filesystem::path dir_;
  std::string env_var_;
  std::shared_ptr<secret::SecretBackend> backend_;
};

// Deletes the file; a missing one is success.
kq_core::Result<void, KeychainError> remove_file(const std::filesystem::path& path);

}  // namespace kq_desktop_client::keychain
