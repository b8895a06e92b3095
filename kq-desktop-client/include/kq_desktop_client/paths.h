// Where the client keeps its settings and its log files, per platform.
//
// The folder functions are pure over an `Environment` snapshot, so both platforms' layouts are
// tested on any machine; `Environment::current()` is the only part that reads the process state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kq_desktop_client::paths {

enum class Platform : uint8_t { Linux, MacOs };

#ifdef __APPLE__
inline constexpr Platform kPlatform = Platform::MacOs;
#else
inline constexpr Platform kPlatform = Platform::Linux;
#endif

// What the folder functions read from the process.
struct Environment {
  // HOME when set and not empty, else the account's home directory in the user database.
  std::optional<std::filesystem::path> home;
  // Raw values of the XDG variables; empty when unset.
  std::string xdg_config_home;
  std::string xdg_state_home;

  static Environment current();
};

// A path as text for messages: bytes that are not UTF-8 become U+FFFD.
std::string display(const std::filesystem::path& path);

// HOME when set and not empty, else the current account's entry in the user database.
std::optional<std::filesystem::path> home_dir();

// The settings folder: Linux `$XDG_CONFIG_HOME` (or ~/.config) joined with the identifier; macOS
// ~/Library/Application Support joined with it. None without a usable base folder.
std::optional<std::filesystem::path> config_dir(Platform platform, const Environment& env);

// The log folder: Linux `$XDG_STATE_HOME` (or ~/.local/state) joined with the identifier; macOS
// ~/Library/Logs/Hourvane. None without a usable base folder.
std::optional<std::filesystem::path> log_dir(Platform platform, const Environment& env);

// The login item that starts the client at login: Linux the XDG autostart entry
// `$XDG_CONFIG_HOME` (or ~/.config) / autostart / <identifier>.desktop; macOS the launch agent
// ~/Library/LaunchAgents/<product name>.plist. None without a usable base folder.
std::optional<std::filesystem::path> login_item_file(Platform platform, const Environment& env);

}  // namespace kq_desktop_client::paths
