// The keychain port: generic passwords keyed by service and account.
//
// Every operation answers with the password (or success) or one of three failures: no such item,
// no keychain available at all, or any other error of the keychain layer. The system backend is
// the Secret Service through libsecret when the build has it, else a stub that is always
// unavailable; `FakeSecretBackend` serves tests. Operations block (the Secret Service is a D-Bus
// peer): callers run them off the UI thread.
#pragma once

#include <kq_core/result.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kq_desktop_client::secret {

enum class Failure : uint8_t {
  NoEntry,      // the keychain says no such item exists
  Unavailable,  // no keychain to talk to: no bus, no service, a locked or refused keyring
  Error,        // anything else: an unreadable password, several matching items, ...
};

struct SecretError {
  Failure failure;
  std::string description;  // the keychain layer's own words

  bool operator==(const SecretError&) const = default;
};

class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // The password stored for (service, account), as UTF-8.
  virtual kq_core::Result<std::string, SecretError> read(std::string_view service,
                                                         std::string_view account) = 0;
  // Creates the item or replaces its password.
  virtual kq_core::Result<void, SecretError> write(std::string_view service,
                                                   std::string_view account,
                                                   std::string_view password) = 0;
  // Deletes the item. A deletion that leaves the item stored is an Error, never success.
  virtual kq_core::Result<void, SecretError> remove(std::string_view service,
                                                    std::string_view account) = 0;
};

// The process's keychain: one shared instance.
std::shared_ptr<SecretBackend> system_backend();

// Whether this build talks to the Secret Service (false: the system backend is always
// unavailable).
bool has_secret_service_support();

// In-memory keychain for tests: items in a map, or every operation failing the same way.
class FakeSecretBackend final : public SecretBackend {
 public:
  kq_core::Result<std::string, SecretError> read(std::string_view service,
                                                 std::string_view account) override;
  kq_core::Result<void, SecretError> write(std::string_view service, std::string_view account,
                                           std::string_view password) override;
  kq_core::Result<void, SecretError> remove(std::string_view service,
                                            std::string_view account) override;

  // While set, every operation fails with it and changes nothing.
  void fail_with(std::optional<SecretError> failure);
  void put(std::string_view service, std::string_view account, std::string_view password);
  std::optional<std::string> get(std::string_view service, std::string_view account) const;
  // Operations called so far.
  int calls() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::optional<SecretError> failure_;
  int calls_ = 0;
};

}  // namespace kq_desktop_client::secret
