/*
 * Works out where the client's settings, log and login item belong, as functions of a platform and
 * a snapshot of the environment. Environment::current takes that snapshot, and the folder
 * functions read nothing but what it holds. On macOS the results hang off the home directory;
 * elsewhere they start from an XDG base folder. An empty result means that no base could be found,
 * and nothing is created on disk here.
 */
#include <kq_core/text.h>
#include <kq_desktop_client/app.h>
#include <kq_desktop_client/paths.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kq_desktop_client::paths {

namespace fs = std::filesystem;

namespace {

// A null from getenv cannot be turned into a string, so an unset variable comes out like an empty
// one.
std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path (relative values are invalid
// and ignored), else the home directory joined with the fallback.
std::optional<fs::path> xdg_base(const std::string& value, const Environment& env,
                                 const char* fallback) {
  if (!value.empty() && value.front() == '/') return fs::path(value);
  if (!env.home) return std::nullopt;
  return *env.home / fallback;
}

}  // namespace

std::string display(const fs::path& path) {
  return kq_core::text::to_utf8_lossy(path.native());
}

// HOME wins whenever it is not empty; the user database is asked only after that.
std::optional<fs::path> home_dir() {
  std::string home = env_or_empty("HOME");
  if (!home.empty()) return fs::path(home);
  // sysconf answers -1 when it knows no limit, hence the 16384 bytes to begin with.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the buffer was too small. From 16384 bytes it doubles at most six times, up to 1
  // MiB, and gets one last try at that size.
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1U << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // A failed lookup and a user without an entry both leave found null. The entry's strings point
  // into buffer, so the path is copied out before returning.
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return fs::path(found->pw_dir);
}

Environment Environment::current() {
  return Environment{home_dir(), env_or_empty("XDG_CONFIG_HOME"), env_or_empty("XDG_STATE_HOME")};
}

// Off macOS, XDG_CONFIG_HOME=/cfg gives a folder directly below /cfg, while the relative value cfg
// is passed over for .config in the home directory.
std::optional<fs::path> config_dir(Platform platform, const Environment& env) {
  if (platform == Platform::MacOs) {
    if (!env.home) return std::nullopt;
    return *env.home / "Library/Application Support" / app::kIdentifier;
  }
  auto base = xdg_base(env.xdg_config_home, env, ".config");
  if (!base) return std::nullopt;
  return *base / app::kIdentifier;
}

std::optional<fs::path> log_dir(Platform platform, const Environment& env) {
  if (platform == Platform::MacOs) {
    if (!env.home) return std::nullopt;
    return *env.home / "Library/Logs" / app::kProductName;
  }
  auto base = xdg_base(env.xdg_state_home, env, ".local/state");
  if (!base) return std::nullopt;
  return *base / app::kIdentifier;
}

std::optional<fs::path> login_item_file(Platform platform, const Environment& env) {
  if (platform == Platform::MacOs) {
    if (!env.home) return std::nullopt;
    return *env.home / "Library/LaunchAgents" / (std::string(app::kProductName) + ".plist");
  }
  auto base = xdg_base(env.xdg_config_home, env, ".config");
  if (!base) return std::nullopt;
  return *base / "autostart" / (std::string(app::kIdentifier) + ".desktop");
}

}  // namespace kq_desktop_client::paths
