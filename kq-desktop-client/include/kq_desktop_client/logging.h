// The process-wide logging pipeline behind the kq-log facade: one filter, standard error always,
// and a daily file in the user's log folder when that folder can be used.
//
// `init()` is the first thing the process does. Every event that passes the filter becomes one
// line, written synchronously by the emitting thread with one write per output:
//
//   2026-03-01T07:05:09.012345Z  INFO kq_desktop_client::settings: settings saved path=/x/s.json
//
// Standard error is coloured unless NO_COLOR is non-empty; the files never are. Files are named
// "menubar.<UTC date>.log", change at midnight UTC and the newest seven are kept.
//
// The desktop libraries log through GLib, not through kq-log: the program passes their messages
// into this pipeline with kq_platform::glib_log::forward() right after `init()`.
#pragma once

#include <kq_core/result.h>
#include <kq_log/log.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kq_desktop_client::logging {

inline constexpr std::string_view kTarget = "kq_desktop_client::logging";

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Directives "level" (every target) and "target", "target=level" (targets starting with that
// prefix; a bare target admits every level), comma-separated. Levels are trace, debug, info,
// warn, error and off, in any letter case. The directive with the longest matching target decides;
// a target no directive matches is off.
class Filter {
 public:
  // The filter "info".
  Filter();
  // Unset, not UTF-8, empty, or holding any malformed directive: "info", without a message.
  static Filter parse(std::optional<std::string_view> value);

  bool enabled(kq_log::Level level, std::string_view target) const;
  // The most verbose level any directive admits (Error when everything is off).
  kq_log::Level max_level() const;

 private:
  struct Directive {
    std::string target;                         // empty: every target
    std::optional<kq_log::Level> most_verbose;  // none: off
  };
  static std::optional<Directive> parse_directive(std::string_view text);

  std::vector<Directive> directives_;
};

enum class Colour : uint8_t { Plain, Ansi };

// One complete line, line feed included.
std::string format_line(const kq_log::Event& event, std::chrono::system_clock::time_point time,
                        Colour colour);

// "menubar.YYYY-MM-DD.log" for the UTC date of `time`.
std::string file_name(std::chrono::system_clock::time_point time);

inline constexpr size_t kMaxFiles = 7;

// The daily log file. Writes append one line with one write; a write after midnight UTC of the
// current file's day moves to the new day's file first. Safe from any thread: one lock serialises
// writes and the change of file. Housekeeping failures go straight to `diag_fd`.
class DailyFile {
 public:
  // Opens the file of `now`'s day in `dir`, creating the folder when the file cannot be opened at
  // first, then prunes old files. The error is the reason the file output is dropped.
  static kq_core::Result<std::unique_ptr<DailyFile>, std::string> open(
      const std::filesystem::path& dir, std::chrono::system_clock::time_point now, int diag_fd);

  ~DailyFile();
  DailyFile(const DailyFile&) = delete;
  DailyFile& operator=(const DailyFile&) = delete;

  void write(std::string_view line, std::chrono::system_clock::time_point when);
  std::filesystem::path current_path() const;

 private:
  DailyFile(std::filesystem::path dir, int fd, std::chrono::sys_days day, int diag_fd);

  std::filesystem::path dir_;
  int diag_fd_;
  mutable std::mutex mutex_;
  int fd_;
  std::chrono::sys_days day_;
};

// Deletes the oldest (by creation time) "menubar*log" files in `dir`, `keep` aside, until at most
// kMaxFiles - 1 others remain. Failures are reported on `diag_fd`.
void prune(const std::filesystem::path& dir, const std::filesystem::path& keep, int diag_fd);

// The filter in front of standard error and, when present, the daily file.
class Pipeline final : public kq_log::Subscriber {
 public:
  Pipeline(Filter filter, int stderr_fd, Colour colour, std::unique_ptr<DailyFile> file,
           Clock clock);

  kq_log::Level max_level() const override;
  bool enabled(kq_log::Level level, std::string_view target) const override;
  void on_event(const kq_log::Event& event) override;

  bool has_file() const { return file_ != nullptr; }

 private:
  Filter filter_;
  int stderr_fd_;
  Colour colour_;
  std::unique_ptr<DailyFile> file_;
  Clock clock_;
};

// Everything the set-up reads from the process, so tests can supply their own.
struct Config {
  std::optional<std::string> filter;  // the log-filter variable's value
  Colour colour = Colour::Ansi;
  std::optional<std::filesystem::path> dir;  // none: no home directory
  Clock clock;
  int stderr_fd = 2;

  static Config from_process();
};

// The pipeline and its first event: the file's folder, or why there is no file.
struct Setup {
  std::unique_ptr<Pipeline> pipeline;
  std::optional<std::filesystem::path> dir;
  std::string error;
};

Setup build(const Config& config);

// Emits the set-up's report ("logging to a file as well" or "logging to stderr only").
void report(const Setup& setup);

// Installs the pipeline built from the process's environment and reports. A second call, or one
// after another subscriber was installed, changes nothing and logs nothing.
void init();
// The same with a given configuration; false when a pipeline was installed already.
bool init(const Config& config);

}  // namespace kq_desktop_client::logging
