/*
 * Hands out the process's one keychain backend and implements an in-memory one that can be told to
 * fail. The in-memory backend keeps its items in a map keyed by service and account, and one mutex
 * guards the items, the call counter and the planned failure. Its read, write and remove count a
 * call and then report the planned failure before they touch an item.
 */
#include <kq_desktop_client/secret.h>

namespace kq_desktop_client::secret {

using kq_core::Err;
using kq_core::Result;

namespace detail {
// Defined in secret_service.cpp: libsecret when the build has it, else the unavailable stub.
std::shared_ptr<SecretBackend> make_system_backend();
}  // namespace detail

// The static is initialised once, even when several threads arrive together, and all callers share
// that backend.
std::shared_ptr<SecretBackend> system_backend() {
  static const std::shared_ptr<SecretBackend> backend = detail::make_system_backend();
  return backend;
}

Result<std::string, SecretError> FakeSecretBackend::read(std::string_view service,
                                                         std::string_view account) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (failure_) return Err(*failure_);
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return Err(SecretError{Failure::NoEntry, "no such keychain item"});
  return it->second;
}

Result<void, SecretError> FakeSecretBackend::write(std::string_view service,
                                                   std::string_view account,
                                                   std::string_view password) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (failure_) return Err(*failure_);
  items_[{std::string(service), std::string(account)}] = std::string(password);
  return {};
}

Result<void, SecretError> FakeSecretBackend::remove(std::string_view service,
                                                    std::string_view account) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (failure_) return Err(*failure_);
  // erase answers how many items went; zero means there was none, which is reported as NoEntry
  // just as read does.
  if (items_.erase({std::string(service), std::string(account)}) == 0) {
    return Err(SecretError{Failure::NoEntry, "no such keychain item"});
  }
  return {};
}

// The failure stays in force for later calls until an empty optional clears it.
void FakeSecretBackend::fail_with(std::optional<SecretError> failure) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(failure);
}

// Neither put nor get counts as a call or heeds the planned failure, so items can be set up and
// inspected while the backend is failing.
void FakeSecretBackend::put(std::string_view service, std::string_view account,
                            std::string_view password) {
  std::lock_guard lock(mutex_);
  items_[{std::string(service), std::string(account)}] = std::string(password);
}

std::optional<std::string> FakeSecretBackend::get(std::string_view service,
                                                  std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

int FakeSecretBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace kq_desktop_client::secret
