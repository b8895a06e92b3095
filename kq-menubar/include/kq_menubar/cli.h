// The command line of kq-menubar: its options, the usage text and the version line.
//
// Arguments are compared whole and case-sensitively, left to right; an option's value is always
// the next argument, whatever it is, and there is no "--option=value" form. Of --help, --version
// and --check-config the last one decides the mode. The first error ends the reading.
#pragma once

#include <kq_core/result.h>
#include <kq_desktop_client/cli.h>
#include <kq_i18n/lang.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kq_menubar::cli {

enum class Mode : uint8_t { Run, Check, Help, Version };

struct CommandLine {
  Mode mode = Mode::Run;
  bool show_window = false;
  bool check_keychain = false;  // only check mode reads it
  std::optional<kq_i18n::Lang> lang;
  std::optional<std::string> config_dir;

  bool operator==(const CommandLine&) const = default;
};

// The arguments without the program path.
kq_core::Result<CommandLine, kq_desktop_client::cli::CliError> parse(
    std::span<const std::string_view> args);

// The settings folder: --config-dir, else the variable's value when it is set and not empty, else
// none (the platform's folder).
std::optional<std::string> settings_dir(const CommandLine& line,
                                        std::optional<std::string_view> config_dir_var);

// Twenty-three lines, each ending in a line feed; the descriptions start in the 26th column.
const std::string& usage_text();
inline constexpr std::string_view kVersionLine = "kq-menubar 1.3.31\n";

}  // namespace kq_menubar::cli
