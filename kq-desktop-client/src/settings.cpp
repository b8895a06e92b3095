/*
 * Reads, checks and writes the client's settings file and words the errors that can come up.
 * SettingsStore::create fixes the file's path; load decodes the file and validates the result, and
 * save validates before it writes. Both directions thus pass through Settings::validate, so
 * out-of-range values neither enter from disk nor reach it. SettingsError carries the details of
 * each case and turns them into text for the log or for the user.
 */
#include <kq_desktop_client/files.h>
#include <kq_desktop_client/settings.h>
#include <kq_i18n/translate.h>
#include <kq_log/log.h>
#include <kq_service_client/client.h>

#include <mutex>

namespace kq_desktop_client::settings {

namespace fs = std::filesystem;
using kq_core::Err;
using kq_core::Result;

std::string_view debug_name(PanelMode mode) {
  switch (mode) {
    case PanelMode::WorkingTime:
      return "WorkingTime";
    case PanelMode::Ticket:
      return "Ticket";
    case PanelMode::Both:
      return "Both";
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new mode is not handled above.
  return "";
}

std::string_view wire_name(PanelMode mode) {
  return kq_core::wire::wire_text(mode);
}

std::ostream& operator<<(std::ostream& out, PanelMode mode) {
  return out << debug_name(mode);
}

// The visitor has one overload per case, and std::visit does not compile if a case has none, so a
// new kind of error needs its text here.
std::string SettingsError::display() const {
  struct Visitor {
    std::string operator()(const NoConfigDir&) const {
      return "no platform config directory (set --config-dir)";
    }
    std::string operator()(const Io& e) const {
      return "cannot access " + paths::display(e.path) + ": " + e.system_error;
    }
    std::string operator()(const Parse& e) const {
      return "invalid settings in " + paths::display(e.path) + ": " + e.error.display();
    }
    std::string operator()(const InvalidUrl& e) const {
      return "service URL '" + e.url + "' is not an absolute http(s) URL";
    }
    std::string operator()(const PollOutOfRange& e) const {
      return "poll interval " + std::to_string(e.seconds) + " s is outside 10\u2013600 s";
    }
  };
  return std::visit(Visitor{}, case_);
}

// Only the two mistakes a user can make in the values themselves are translated; the other cases
// fall back to the English display text.
std::string SettingsError::user_message(kq_i18n::Lang lang) const {
  if (const auto* bad = as<InvalidUrl>()) {
    return lang.lookup("client-invalid-service-url", kq_i18n::Args().set("url", bad->url));
  }
  if (const auto* poll = as<PollOutOfRange>()) {
    return lang.lookup("client-poll-out-of-range",
                       kq_i18n::Args().set("seconds", uint64_t{poll->seconds}));
  }
  return display();
}

std::ostream& operator<<(std::ostream& out, const SettingsError& error) {
  return out << error.display();
}

std::string_view base_url_of(std::string_view url) {
  return kq_service_client::client::ServiceUrl::base_of(url);
}

// The URL is checked first, so settings with two faults report that one. Both ends of the range
// are allowed: 10 and 600 pass, 9 and 601 do not.
Result<void, SettingsError> Settings::validate() const {
  if (!kq_service_client::client::ServiceUrl::parse(service_url)) {
    return Err(SettingsError(SettingsError::InvalidUrl{service_url}));
  }
  if (poll_seconds < 10 || poll_seconds > 600) {
    return Err(SettingsError(SettingsError::PollOutOfRange{poll_seconds}));
  }
  return {};
}

std::string debug_string(const Settings& settings) {
  std::string out = "Settings { service_url: ";
  kq_log::append_quoted(out, settings.service_url);
  out += ", poll_seconds: " + std::to_string(settings.poll_seconds);
  out += ", panel_mode: ";
  out += debug_name(settings.panel_mode);
  out += ", theme: ";
  out += kq_core::settings::debug_name(settings.theme);
  out += settings.autostart ? ", autostart: true }" : ", autostart: false }";
  return out;
}

std::ostream& operator<<(std::ostream& out, const Settings& settings) {
  return out << debug_string(settings);
}

std::string file_text(const Settings& settings) {
  return kq_core::wire::encode_indented(settings);
}

// A folder given by the caller wins without a look at the environment; the call below is reached
// with dir empty and so goes on to the platform's folder.
Result<SettingsStore, SettingsError> SettingsStore::create(const std::optional<fs::path>& dir) {
  if (dir) return SettingsStore(*dir / kFileName);
  return create(dir, paths::kPlatform, paths::Environment::current());
}

Result<SettingsStore, SettingsError> SettingsStore::create(const std::optional<fs::path>& dir,
                                                           paths::Platform platform,
                                                           const paths::Environment& env) {
  if (dir) return SettingsStore(*dir / kFileName);
  auto folder = paths::config_dir(platform, env);
  if (!folder) return Err(SettingsError(SettingsError::NoConfigDir{}));
  return SettingsStore(*folder / kFileName);
}

// A bare file name has an empty parent path, which names no folder; "." stands for the current
// one.
fs::path SettingsStore::dir() const {
  fs::path parent = path_.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// A missing file is no error: the defaults come back with from_file false. A file that cannot be
// read, decoded or validated is an error, and its content is not replaced by defaults here.
Result<SettingsStore::Loaded, SettingsError> SettingsStore::load() const {
  auto text = files::read_text(path_);
  // The outer test is for a failed read; the inner one below is for a file that does not exist.
  if (!text) return Err(SettingsError(SettingsError::Io{path_, text.error()}));
  if (!*text) return Loaded{Settings{}, false};
  auto decoded = kq_core::wire::decode<Settings>(**text);
  if (!decoded) return Err(SettingsError(SettingsError::Parse{path_, decoded.error()}));
  KQ_TRY_VOID(decoded->validate());
  return Loaded{std::move(*decoded), true};
}

Result<void, SettingsError> SettingsStore::save(const Settings& settings) const {
  // Comes before anything touches the disk, so invalid settings leave the existing file as it was.
  KQ_TRY_VOID(settings.validate());
  // Every save of the process goes through one temporary name per file: one save at a time, or
  // two would remove and rename each other's temporary file. Stores are plain values, copied
  // across threads, so the lock cannot live in one of them.
  static std::mutex saving;
  std::lock_guard lock(saving);
  // The folder also holds the token file: private to the user.
  if (auto made = files::create_private_dirs(dir()); !made)
    return Err(SettingsError(SettingsError::Io{path_, std::move(made).error()}));
  // The temporary file sits beside the real one, and so on the same file system, where a rename
  // can replace the target in one step.
  std::string temp = path_.string() + ".tmp";
  if (auto replaced = files::replace(path_, temp, file_text(settings), 0666); !replaced) {
    files::Failure failure = std::move(replaced).error();
    // Reports the path named by the failure, which need not be the settings file itself.
    return Err(SettingsError(SettingsError::Io{std::move(failure.path), std::move(failure.error)}));
  }
  KQ_LOG_INFO(kTarget, "settings saved", kq_log::display("path", paths::display(path_)));
  return {};
}

}  // namespace kq_desktop_client::settings
