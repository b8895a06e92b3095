// The errors of the command line, with their English texts.
#pragma once

#include <ostream>
#include <string>
#include <variant>

namespace kq_desktop_client::cli {

namespace cli_error {
struct UnknownArgument {
  std::string argument;  // as typed
  friend bool operator==(const UnknownArgument&, const UnknownArgument&) = default;
};
struct MissingValue {
  std::string option;  // "--lang", "--config-dir"
  friend bool operator==(const MissingValue&, const MissingValue&) = default;
};
struct UnsupportedLang {
  std::string value;
  friend bool operator==(const UnsupportedLang&, const UnsupportedLang&) = default;
};
}  // namespace cli_error

struct CliError : std::variant<cli_error::UnknownArgument, cli_error::MissingValue,
                               cli_error::UnsupportedLang> {
  using UnknownArgument = cli_error::UnknownArgument;
  using MissingValue = cli_error::MissingValue;
  using UnsupportedLang = cli_error::UnsupportedLang;
  using variant::variant;

  // "unknown argument '{}' (see --help)", "{} needs a value", "unsupported language '{}' (en or
  // de)".
  std::string display() const;
};

std::ostream& operator<<(std::ostream& out, const CliError& error);

}  // namespace kq_desktop_client::cli
