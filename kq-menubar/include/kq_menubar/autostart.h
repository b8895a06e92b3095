// Start at login: the login item that makes the session start this program when the user logs
// in, brought in line with the `autostart` setting.
//
// On Linux the item is an XDG autostart entry (`$XDG_CONFIG_HOME/autostart/<identifier>.desktop`);
// on macOS a launch agent (`~/Library/LaunchAgents/Hourvane.plist`). Both name the running
// executable itself by its absolute path (for an application bundle that is the binary inside it:
// launchers run programs, not folders). Both are written to a temporary sibling and renamed into
// place with mode 0644 (before the umask), and switching on rewrites an item whose content
// differs, so an item left by an older install or a moved executable is corrected.
//
// `apply` touches the file system: it runs as one job on the blocking pool and reads no shared
// state. The content builders are pure, so both platforms' files are tested on any machine.
#pragma once

#include <kq_core/result.h>
#include <kq_desktop_client/paths.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kq_menubar::autostart {

inline constexpr std::string_view kTarget = "kq_menubar::autostart";

struct AutostartError {
  enum class Kind : uint8_t {
    Executable,  // the running executable's path could not be found (detail: the I/O error)
    NotUtf8,     // its path is not UTF-8
    LoginItem,   // writing or removing the item failed (detail: why)
  };
  Kind kind = Kind::LoginItem;
  std::string detail;

  // "cannot determine the executable: {}", "executable path is not UTF-8", "autostart: {}".
  std::string display() const;
  friend bool operator==(const AutostartError&, const AutostartError&) = default;
};

// The launch agent's property list for `program`, texts XML-escaped; an error text when the path
// holds a character XML cannot carry (a control character other than tab and line feed).
kq_core::Result<std::string, std::string> launch_agent_plist(std::string_view program);

// The XDG autostart entry for `program`, its `Exec=` the path quoted and escaped as the Desktop
// Entry specification requires; an error text when the path holds a control character other
// than tab and line feed.
kq_core::Result<std::string, std::string> autostart_entry(std::string_view program);

// What `apply` works with; `current()` reads it from the process.
struct Host {
  kq_desktop_client::paths::Platform platform = kq_desktop_client::paths::kPlatform;
  kq_desktop_client::paths::Environment env;
  // The running executable's path, or the I/O error of asking for it.
  kq_core::Result<std::filesystem::path, std::string> executable = std::filesystem::path();

  static Host current();
};

// Brings the login item in line with `enabled`: on, writes it unless an identical one is there;
// off, removes it when present. Logs INFO "autostart changed" {enabled} after a change. Blocking.
kq_core::Result<void, AutostartError> apply(bool enabled, const Host& host);
kq_core::Result<void, AutostartError> apply(bool enabled);

}  // namespace kq_menubar::autostart
