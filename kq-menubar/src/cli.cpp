/*
 * Turns the argument list into a CommandLine, chooses the settings directory and builds the help
 * text. Parsing stops at the first argument it cannot use and returns an error that carries the
 * option or the offending text. Nothing here prints or reads the environment: the caller passes
 * the variable's value in and acts on the mode.
 */
#include <kq_desktop_client/app.h>
#include <kq_desktop_client/paths.h>
#include <kq_menubar/cli.h>

#include <filesystem>

namespace kq_menubar::cli {

using kq_desktop_client::cli::CliError;

namespace {

// An argument as it goes into an error text: bytes that are not UTF-8 become U+FFFD, so the log
// line stays valid text.
std::string shown(std::string_view arg) {
  return kq_desktop_client::paths::display(std::filesystem::path(arg));
}

}  // namespace

// Options may come in any order. Help and version do not end the parse, so an unknown argument
// after them is still an error, and of several mode options the last wins: --help --version gives
// Version.
kq_core::Result<CommandLine, CliError> parse(std::span<const std::string_view> args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Advances the loop's own index, so the value is not parsed again as an option. Whatever
    // follows is taken, even with a leading dash: --config-dir --help sets the directory to
    // --help.
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (arg == "-h" || arg == "--help") {
      line.mode = Mode::Help;
    } else if (arg == "-V" || arg == "--version") {
      line.mode = Mode::Version;
    } else if (arg == "--check-config") {
      line.mode = Mode::Check;
    } else if (arg == "--check-keychain") {
      // Only recorded here; it has an effect together with --check-config and does not select that
      // mode itself.
      line.check_keychain = true;
    } else if (arg == "--show-window") {
      line.show_window = true;
    } else if (arg == "--lang") {
      auto tag = value();
      if (!tag) return kq_core::Err(CliError(CliError::MissingValue{"--lang"}));
      auto lang = kq_i18n::Lang::from_tag(*tag);
      if (!lang) return kq_core::Err(CliError(CliError::UnsupportedLang{shown(*tag)}));
      line.lang = *lang;
    } else if (arg == "--config-dir") {
      auto dir = value();
      if (!dir) return kq_core::Err(CliError(CliError::MissingValue{"--config-dir"}));
      line.config_dir = std::string(*dir);
    } else if (arg.size() > 4 && arg.starts_with("-psn_")) {
      // The process serial number some launchers pass: not ours to read.
    } else {
      return kq_core::Err(CliError(CliError::UnknownArgument{shown(arg)}));
    }
  }
  return line;
}

std::optional<std::string> settings_dir(const CommandLine& line,
                                        std::optional<std::string_view> config_dir_var) {
  // The command line wins over the variable, and an empty variable counts as unset. An empty
  // result leaves the choice of the default directory to the code that opens the settings.
  if (line.config_dir) return line.config_dir;
  if (config_dir_var && !config_dir_var->empty()) return std::string(*config_dir_var);
  return std::nullopt;
}

namespace {

// A line with a description starting in the 26th column.
std::string described(std::string_view name, std::string_view description) {
  std::string out = "    ";
  out += name;
  // --lang <en|de> has 14 characters, 18 with the indent, and gets 7 spaces. From 21 characters on
  // there is no padding, and a description would touch the name.
  if (out.size() < 25) out.append(25 - out.size(), ' ');
  out += description;
  out += '\n';
  return out;
}

std::string make_usage() {
  using kq_desktop_client::app::kIdentifier;
  using kq_desktop_client::app::kLogFilterVar;
  std::string out =
      "Hourvane menubar app\n"
      "\n"
      "USAGE:\n"
      "    kq-menubar [OPTIONS]\n"
      "\n"
      "OPTIONS:\n";
  out += described("--check-config", "Load and validate the settings, then exit (CI smoke test)");
  out += described("--check-keychain",
                   "With --check-config: also look up the device token in the keychain");
  out += described("--show-window", "Open the window right after start (development, screenshots)");
  out += described("--lang <en|de>", "UI language (default: the OS language, English as fallback)");
  out += described("--config-dir <DIR>",
                   "Settings directory (default: <config dir>/" + std::string(kIdentifier) + ",");
  // The empty name pads the whole column, which continues the description above.
  out += described("", "or $KQ_MENUBAR_CONFIG_DIR)");
  out += described("-V, --version", "Print the version");
  out += described("-h, --help", "Print this help");
  out += "\nENVIRONMENT:\n";
  out += described("KQ_MENUBAR_TOKEN", "Device token to use instead of the keychain (tests, CI)");
  // At 21 characters this name fills the column, so it stands on its own line.
  out += "    KQ_MENUBAR_CONFIG_DIR\n";
  out += described(kLogFilterVar, "Log filter (default: info)");
  out += "\nLOGS:\n";
  out += "    stderr and a daily file menubar.<date>.log (the last seven kept) in\n";
  out += "    ~/Library/Logs/Hourvane (macOS) or ~/.local/state/" + std::string(kIdentifier) + "\n";
  return out;
}

}  // namespace

const std::string& usage_text() {
  // Built on the first call and kept until exit, so the returned reference stays valid for
  // callers.
  static const std::string text = make_usage();
  return text;
}

}  // namespace kq_menubar::cli
