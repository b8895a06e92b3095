// The client's own settings: the record, its file "settings.json" and the store that loads and
// saves it.
//
// The file is one JSON object with five keys in declaration order, each on its own line indented
// by two spaces, and no line feed after the closing brace. Every key is optional when read (a
// missing key takes its default) and the array form is accepted. A save replaces the file in one
// step: the new text goes to "settings.json.tmp", is flushed to disk and renamed over the file.
#pragma once

#include <kq_core/result.h>
#include <kq_core/settings.h>
#include <kq_core/wire.h>
#include <kq_desktop_client/app.h>
#include <kq_desktop_client/paths.h>
#include <kq_i18n/lang.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace kq_desktop_client::settings {

inline constexpr std::string_view kTarget = "kq_desktop_client::settings";
inline constexpr std::string_view kFileName = "settings.json";

using kq_core::settings::Theme;

// What the menu-bar title shows.
enum class PanelMode : uint8_t { WorkingTime, Ticket, Both };

// The case name: "WorkingTime", "Ticket", "Both".
std::string_view debug_name(PanelMode mode);
// The file's value: "working_time", "ticket", "both".
std::string_view wire_name(PanelMode mode);
std::ostream& operator<<(std::ostream& out, PanelMode mode);

class SettingsError {
 public:
  struct NoConfigDir {
    friend bool operator==(const NoConfigDir&, const NoConfigDir&) = default;
  };
  struct Io {
    std::filesystem::path path;
    std::string system_error;
    friend bool operator==(const Io&, const Io&) = default;
  };
  struct Parse {
    std::filesystem::path path;
    kq_core::wire::DecodeError error;
    friend bool operator==(const Parse&, const Parse&) = default;
  };
  struct InvalidUrl {
    std::string url;  // as stored, untrimmed
    friend bool operator==(const InvalidUrl&, const InvalidUrl&) = default;
  };
  struct PollOutOfRange {
    uint32_t seconds;
    friend bool operator==(const PollOutOfRange&, const PollOutOfRange&) = default;
  };
  using Case = std::variant<NoConfigDir, Io, Parse, InvalidUrl, PollOutOfRange>;

  template <class C, class = std::enable_if_t<std::is_constructible_v<Case, C&&> &&
                                              !std::is_same_v<std::decay_t<C>, SettingsError>>>
  SettingsError(C&& c) : case_(std::forward<C>(c)) {}  // NOLINT(google-explicit-constructor)

  const Case& get() const { return case_; }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&case_);
  }

  // The English text: "cannot access {}: {}", "service URL '{}' is not an absolute http(s) URL".
  std::string display() const;
  // What a user reads: the catalogue's text for a bad URL or poll interval, else `display()`.
  std::string user_message(kq_i18n::Lang lang) const;

  friend bool operator==(const SettingsError&, const SettingsError&) = default;

 private:
  Case case_;
};

std::ostream& operator<<(std::ostream& out, const SettingsError& error);

// The URL as used everywhere: white space trimmed from both ends, then every trailing "/"
// removed. A view into `url`; letter case unchanged.
std::string_view base_url_of(std::string_view url);

struct Settings {
  std::string service_url = std::string(app::kDefaultServiceUrl);  // as entered, kept unchanged
  uint32_t poll_seconds = 30;                                      // valid from 10 to 600
  PanelMode panel_mode = PanelMode::Both;
  Theme theme = Theme::Auto;
  bool autostart = false;

  // `service_url` trimmed and without trailing slashes: the form every other part uses.
  std::string_view base_url() const { return base_url_of(service_url); }

  // The URL first (an absolute http or https URL with a host), then the poll interval.
  kq_core::Result<void, SettingsError> validate() const;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The diagnostic form: Settings { service_url: "…", poll_seconds: 30, panel_mode: Both, … }.
std::string debug_string(const Settings& settings);
std::ostream& operator<<(std::ostream& out, const Settings& settings);

// The file's exact text.
std::string file_text(const Settings& settings);

// Where the settings file lies. A plain value: it holds no settings and no open file.
class SettingsStore {
 public:
  // `dir` joined with "settings.json" (used as given: it may be relative and need not exist);
  // without one, the platform's settings folder. NoConfigDir when there is none. Touches no file.
  static kq_core::Result<SettingsStore, SettingsError> create(
      const std::optional<std::filesystem::path>& dir);
  static kq_core::Result<SettingsStore, SettingsError> create(
      const std::optional<std::filesystem::path>& dir, paths::Platform platform,
      const paths::Environment& env);

  const std::filesystem::path& path() const { return path_; }
  // The folder of the file ("." when the path has none); the token file lies there too.
  std::filesystem::path dir() const;

  struct Loaded {
    Settings settings;
    bool from_file;  // false: no file, the defaults
  };
  // Reads and validates the file; a missing file gives the defaults. Writes nothing.
  kq_core::Result<Loaded, SettingsError> load() const;

  // Validates, then replaces the file atomically. Blocking.
  kq_core::Result<void, SettingsError> save(const Settings& settings) const;

  friend bool operator==(const SettingsStore&, const SettingsStore&) = default;

 private:
  explicit SettingsStore(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
};

}  // namespace kq_desktop_client::settings

namespace kq_core::wire {

template <>
struct Wire<kq_desktop_client::settings::PanelMode> {
  using E = kq_desktop_client::settings::PanelMode;
  static constexpr std::array values = {EnumValue<E>{"working_time", E::WorkingTime},
                                        EnumValue<E>{"ticket", E::Ticket},
                                        EnumValue<E>{"both", E::Both}};
};

template <>
struct Wire<kq_desktop_client::settings::Settings> {
  using T = kq_desktop_client::settings::Settings;
  static constexpr std::string_view expected = "struct Settings";
  static constexpr auto fields =
      std::tuple{defaulted("serviceUrl", &T::service_url),
                 defaulted("pollSeconds", &T::poll_seconds), defaulted("panelMode", &T::panel_mode),
                 defaulted("theme", &T::theme), defaulted("autostart", &T::autostart)};
};

}  // namespace kq_core::wire
