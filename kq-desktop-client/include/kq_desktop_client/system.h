// The few places where the client asks the operating system something: the user's preferred
// language, opening a web page in the default browser, and writing to standard output. Each has
// a fixed fallback, so no caller deals with a platform failure.
//
// `open_url` blocks until the browser opener has been asked (a bounded wait); callers run it as
// one job on the blocking pool. The program's entry calls `ignore_broken_pipe` before anything
// else, so a write to a pipe whose reader has gone is an ordinary write error.
#pragma once

#include <kq_core/env.h>
#include <kq_core/instant.h>
#include <kq_core/result.h>
#include <kq_i18n/lang.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kq_desktop_client::system {

// ---- preferred language -------------------------------------------------------------------

// Environment variables by name; an absent name is an unset variable.
using Environment = std::map<std::string, std::string, std::less<>>;

// The user's preferred language tags in order, as gettext reads them: the colon-separated
// entries of LANGUAGE, then the locale of messages (the first non-empty of LC_ALL, LC_MESSAGES,
// LANG). LANGUAGE is ignored under the "C" and "POSIX" locales, as gettext does. The list ends
// at the first entry that is not valid UTF-8.
std::vector<std::string> preferred_languages(const Environment& env);

// The first preferred language that Lang::from_tag accepts; English when none does.
kq_i18n::Lang system_lang(const Environment& env);
// The same over the process environment.
kq_i18n::Lang system_lang();

// ---- standard output ----------------------------------------------------------------------

// Ignores SIGPIPE for the whole process. Call first thing in main.
void ignore_broken_pipe();

// The system zone's offset at `instant` (TZ, else the configured zone; offset 0 when none can be
// determined), as a fixed offset. Asks for the zone at every call and keeps none.
kq_core::env::FixedTz local_tz(kq_core::Instant instant);

// Writes the whole text to the stream under its lock and flushes it. 0 when everything was
// written, 1 after any write error (the error itself is dropped).
int write_to(std::FILE* stream, std::string_view text);
// write_to(stdout, text): the exit status for --help and --version.
int write_stdout(std::string_view text);

// ---- opening the browser ------------------------------------------------------------------

// Starts a program with an argument vector (never through a shell). The port lets tests record
// what would have been started.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Runs argv[0], looked up on PATH, with argv[1..]. An error text when it could not be started
  // or reported failure. The text never holds the arguments.
  virtual kq_core::Result<void, std::string> launch(const std::vector<std::string>& argv) = 0;
};

// posix_spawnp with stdin and stdout on /dev/null, stderr inherited, every other descriptor
// closed and SIGPIPE back at its default. Waits for the program at most `wait`: an opener that is
// still running then (some run the browser in the foreground) counts as started and is reaped in
// the background.
class SpawnLauncher final : public Launcher {
 public:
  explicit SpawnLauncher(std::chrono::milliseconds wait = std::chrono::seconds(5)) : wait_(wait) {}
  kq_core::Result<void, std::string> launch(const std::vector<std::string>& argv) override;

 private:
  std::chrono::milliseconds wait_;
};

// Records every launch and answers with a set result. Any thread.
class RecordingLauncher final : public Launcher {
 public:
  kq_core::Result<void, std::string> launch(const std::vector<std::string>& argv) override;

  void fail_with(std::string error);
  std::vector<std::vector<std::string>> launches() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> launches_;
  std::string error_;
};

// The program that opens a URL in the user's default browser.
inline constexpr std::string_view kBrowserOpener = "xdg-open";

// Opens the URL in the default browser when it parses as an absolute http or https URL, passing
// its serialised form as the opener's one argument. Anything else, and a failing opener, gives
// one WARN "cannot open the browser" with the error (never the URL) and nothing more.
void open_url(std::string url, Launcher& launcher);
// open_url through a SpawnLauncher.
void open_url(std::string url);

}  // namespace kq_desktop_client::system
