/*
 * Builds the log text of an `Action`, which `operator<<` also writes to streams. `log_form` takes
 * the case's name from a table by the variant's index, then a visitor appends the payload: most
 * single values in parentheses, named fields in braces. The table and the variant must therefore
 * keep the same order.
 */
#include <kq_core/overloaded.h>
#include <kq_log/log.h>
#include <kq_menubar/actions.h>

#include <charconv>
#include <iterator>
#include <string_view>

namespace kq_menubar::actions {

namespace {

// In the order of the variant's cases.
constexpr std::string_view kNames[] = {
    "Tray",           "StartTimer",   "StopTimer",      "SetWorkingTime", "Untrack",
    "Track",          "TrackAndBook", "Book",           "OpenUrl",        "OpenBooking",
    "ToggleWindowAt", "SaveSettings", "TestConnection", "LoginWithGitLab"};
// Checks only the count: two names in the wrong order still compile and mislabel both cases.
static_assert(std::size(kNames) == std::variant_size_v<Action::variant>);

std::string quote_text(std::string_view text) {
  std::string out;
  kq_log::append_quoted(out, text);
  return out;
}

// Shortest text that reads back as the same number, with ".0" on whole numbers.
std::string number(double value) {
  // Fixed notation writes no exponent, so tiny and huge values get long: the largest double has
  // 309 digits before the point, the smallest under 330 characters in all. 400 holds both.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string out = ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
  // 12 comes out as "12" and becomes "12.0"; "0.5" has its point already, and "inf" or "nan"
  // contain letters, so they stay as they are.
  if (out.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
  return out;
}

}  // namespace

std::string log_form(const Action& action) {
  std::string out(kNames[action.index()]);
  const auto tuple = [&out](const std::string& form) { out += "(" + form + ")"; };
  // A case without a lambda here does not compile. Unlike the names, the lambdas are chosen by
  // type, so their order is free.
  std::visit(kq_core::Overloaded{
                 [&](const Action::Tray& a) { tuple(tray::action::log_form(a.action)); },
                 [&](const Action::StartTimer& a) { tuple(a.key.debug()); },
                 [&](const Action::StopTimer& a) { tuple(a.entry.debug()); },
                 [&](const Action::SetWorkingTime& a) { tuple(a.start ? "true" : "false"); },
                 [&](const Action::Untrack& a) { tuple(a.key.debug()); },
                 [&](const Action::Track& a) { tuple(a.key.debug()); },
                 [&](const Action::TrackAndBook& a) { tuple(a.key.debug()); },
                 [&](const Action::Book& a) { tuple(a.request.debug()); },
                 [&](const Action::OpenUrl& a) { tuple(quote_text(a.url)); },
                 [&](const Action::OpenBooking& a) { tuple(tray::action::log_form(a.choice)); },
                 [&](const Action::ToggleWindowAt& a) {
                   // x = 12 and y = 30.5 give "ToggleWindowAt { x: 12.0, y: 30.5 }".
                   out += " { x: " + number(a.x) + ", y: " + number(a.y) + " }";
                 },
                 [&](const Action::SaveSettings& a) {
                   out += " { settings: " + kq_desktop_client::settings::debug_string(a.settings) +
                          " }";
                 },
                 // The token stays out of every log line.
                 [&](const Action::TestConnection& a) {
                   out += " { base_url: " + quote_text(a.base_url) + " }";
                 },
                 [&](const Action::LoginWithGitLab& a) {
                   out += " { base_url: " + quote_text(a.base_url) + " }";
                 },
             },
             static_cast<const Action::variant&>(action));
  return out;
}

std::ostream& operator<<(std::ostream& out, const Action& action) {
  return out << log_form(action);
}

}  // namespace kq_menubar::actions
