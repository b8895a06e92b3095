/*
 * Turns starting at login on or off by writing or removing one file: a property list on macOS, a
 * desktop entry on other platforms. The apply function takes the executable path, platform and
 * environment from a Host, builds the complete file text in memory and writes it only when the
 * file on disk differs. Both text builders refuse a path with unrepresentable control characters
 * before they escape it for their format. Failures come back as an AutostartError, whose kind
 * picks the wording of the message.
 */
#include <kq_core/text.h>
#include <kq_desktop_client/app.h>
#include <kq_desktop_client/files.h>
#include <kq_log/log.h>
#include <kq_menubar/autostart.h>

#include <system_error>

namespace kq_menubar::autostart {

namespace {

namespace fs = std::filesystem;
namespace files = kq_desktop_client::files;
using kq_core::Err;
using kq_desktop_client::paths::Platform;

constexpr std::string_view kControlCharacter = "app path holds a control character";

// Control characters neither format can carry: XML 1.0 has no way to write them at all, and a
// desktop entry's string values exclude them. Tab, line feed and carriage return are escaped.
bool unrepresentable(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Tested as unsigned because bytes from 0x80 up, which make up non-ASCII UTF-8 sequences, are
  // negative where char is signed and would fall below 0x20.
  return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F;
}

bool representable(std::string_view text) {
  for (char c : text) {
    if (unrepresentable(c)) return false;
  }
  return true;
}

// Element content: the markup characters as entities; a carriage return as a reference, which
// the parser would otherwise turn into a line feed.
std::string xml_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An `Exec=` argument: double-quoted with the quoting rule's escapes for '"', '`', '$' and '\',
// then the string value's escapes (every '\' doubled, tab and line breaks as \t \n \r), then
// '%' doubled, since a single one would start a field code.
std::string exec_argument(std::string_view program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // This pass also covers the quotes and backslashes added above, so the order of the two matters.
  // The name a$b first becomes "a\$b" and then "a\\$b"; a single backslash ends up as four.
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '%':
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  return out;
}

AutostartError login_item_error(std::string detail) {
  return {AutostartError::Kind::LoginItem, std::move(detail)};
}

// Looks at the entry itself without following a link, so a dangling symlink counts as present. A
// lookup that fails gives false.
bool present(const fs::path& file) {
  std::error_code error;
  return fs::symlink_status(file, error).type() != fs::file_type::not_found && !error;
}

void log_changed(bool enabled) {
  KQ_LOG_INFO(kTarget, "autostart changed", kq_log::flag("enabled", enabled));
}

}  // namespace

std::string AutostartError::display() const {
  switch (kind) {
    case Kind::Executable:
      return "cannot determine the executable: " + detail;
    case Kind::NotUtf8:
      return "executable path is not UTF-8";
    case Kind::LoginItem:
      return "autostart: " + detail;
  }
  return "autostart: " + detail;
}

kq_core::Result<std::string, std::string> launch_agent_plist(std::string_view program) {
  if (!representable(program)) return Err(std::string(kControlCharacter));
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "  <dict>\n"
      "  <key>Label</key>\n";
  out += "  <string>" + xml_text(kq_desktop_client::app::kProductName) + "</string>\n";
  out +=
      "  <key>AssociatedBundleIdentifiers</key>\n"
      "  <array></array>\n"
      "  <key>ProgramArguments</key>\n";
  // launchd starts the program from this array with no shell in between, so the path needs XML
  // escaping but no quoting, even with spaces in it.
  out += "  <array><string>" + xml_text(program) + "</string></array>\n";
  out +=
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "  </dict>\n"
      "</plist>";
  return out;
}

kq_core::Result<std::string, std::string> autostart_entry(std::string_view program) {
  if (!representable(program)) return Err(std::string(kControlCharacter));
  std::string out = "[Desktop Entry]\nType=Application\nName=";
  out += kq_desktop_client::app::kProductName;
  out += "\nExec=" + exec_argument(program) + "\n";
  out += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return out;
}

Host Host::current() {
  Host host;
  host.env = kq_desktop_client::paths::Environment::current();
  std::error_code error;
  // The link names the running binary whatever argv[0] says. A failed read is kept in the Host
  // rather than reported here; apply turns it into an Executable error.
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    host.executable = Err(error.message());
  } else {
    host.executable = std::move(executable);
  }
  return host;
}

// The executable path is checked before the two directions part, so disabling can also return
// Executable or NotUtf8.
kq_core::Result<void, AutostartError> apply(bool enabled, const Host& host) {
  if (!host.executable.ok())
    return Err(AutostartError{AutostartError::Kind::Executable, host.executable.error()});
  const std::string& program = host.executable.value().native();
  if (!kq_core::text::is_valid_utf8(program))
    return Err(AutostartError{AutostartError::Kind::NotUtf8, {}});

  const auto file = kq_desktop_client::paths::login_item_file(host.platform, host.env);
  if (!file) return Err(login_item_error("Failed to find home directory"));

  if (!enabled) {
    // Disabling what is already absent succeeds and logs no change.
    if (!present(*file)) return {};
    std::error_code error;
    fs::remove(*file, error);
    if (error) return Err(login_item_error(error.message()));
    log_changed(false);
    return {};
  }

  auto content =
      host.platform == Platform::MacOs ? launch_agent_plist(program) : autostart_entry(program);
  if (!content) return Err(login_item_error(std::move(content).error()));
  if (present(*file)) {
    // An identical item stays untouched; one that names another program, or that an earlier
    // failed write left partial, is replaced.
    auto current = files::read_text(*file);
    // A file that cannot be read is treated like a differing one and goes on to be replaced. A
    // match returns before the path checks below, without a log line.
    if (current.ok() && current.value() == content.value()) return {};
  }
  std::error_code error;
  // Linux adds " (deleted)" to the link target once the running binary has been unlinked, for
  // example during an upgrade, so such a path is normally caught here instead of being written
  // into the login item.
  if (!fs::exists(host.executable.value(), error)) {
    return Err(login_item_error("app path doesn't exist: " + program));
  }
  // A relative path would depend on the working directory at login.
  if (!host.executable.value().is_absolute()) {
    return Err(login_item_error("app path is not absolute: " + program));
  }
  // The folder has to exist first, since the temporary file is placed in it beside the target.
  if (auto made = files::create_private_dirs(file->parent_path()); !made) {
    return Err(login_item_error(std::move(made).error()));
  }
  if (auto written = files::replace(*file, file->native() + ".tmp", content.value(), 0644);
      !written) {
    return Err(login_item_error(std::move(written).error().error));
  }
  log_changed(true);
  return {};
}

kq_core::Result<void, AutostartError> apply(bool enabled) {
  return apply(enabled, Host::current());
}

}  // namespace kq_menubar::autostart
