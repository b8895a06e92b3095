/*
 * Turns a command-line error into one line of English, which the stream operator prints unchanged.
 */
#include <kq_desktop_client/cli.h>

namespace kq_desktop_client::cli {

std::string CliError::display() const {
  if (const auto* unknown = std::get_if<UnknownArgument>(this))
    return "unknown argument '" + unknown->argument + "' (see --help)";
  if (const auto* missing = std::get_if<MissingValue>(this))
    return missing->option + " needs a value";
  // With the other cases handled, std::get must match here; any further alternative would throw.
  return "unsupported language '" + std::get<UnsupportedLang>(*this).value + "' (en or de)";
}

std::ostream& operator<<(std::ostream& out, const CliError& error) {
  return out << error.display();
}

}  // namespace kq_desktop_client::cli
