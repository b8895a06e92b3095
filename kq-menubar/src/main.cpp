// kq-menubar: the menu-bar client's entry point. Logging first, then the command line and the
// settings folder, then exactly one of help, version, check mode or a normal start.
#include <fcntl.h>
#include <kq_desktop_client/logging.h>
#include <kq_desktop_client/settings.h>
#include <kq_desktop_client/startup.h>
#include <kq_desktop_client/system.h>
#include <kq_log/log.h>
#include <kq_menubar/check.h>
#include <kq_menubar/cli.h>
#include <kq_menubar/launch.h>
#include <kq_menubar/startup.h>
#include <kq_platform/glib_log.h>
#include <kq_runtime/threads.h>
#include <kq_web/web_host_webkit.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kq_menubar::cli::Mode;
namespace dc = kq_desktop_client;

constexpr std::string_view kTarget = "kq_menubar";

std::optional<std::string_view> env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// A standard stream the program was started without keeps its number, opened read-only on
// /dev/null so that writing to it still fails: otherwise the next file opened (the log file) would
// take the number and receive what is written to that stream, the usage text included.
void reserve_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

int run_mode(const kq_menubar::cli::CommandLine& line,
             const std::optional<std::filesystem::path>& dir) {
  auto store = dc::settings::SettingsStore::create(dir);
  if (!store) {
    KQ_LOG_ERROR(kTarget, store.error().display());
    return 1;
  }
  const auto choice = kq_menubar::check::startup(*store, line.lang);
  auto loaded = dc::startup::load_settings(*store);
  kq_menubar::Startup startup{*store,
                              std::move(loaded.settings),
                              std::move(loaded.error),
                              choice.token_source,
                              choice.lang,
                              line.show_window};
  return kq_menubar::launch::run(std::move(startup));
}

// Everything but the end of the threads.
int run_program(int argc, char** argv) {
  // Before any thread exists: it writes the environment.
  kq_web::web_host::prepare_environment();
  reserve_standard_streams();
  dc::system::ignore_broken_pipe();
  dc::logging::init();
  kq_platform::glib_log::forward();

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto line = kq_menubar::cli::parse(args);
  if (!line) {
    KQ_LOG_ERROR(kTarget, line.error().display());
    return 2;
  }
  std::optional<std::filesystem::path> dir;
  if (auto d = kq_menubar::cli::settings_dir(*line, env(kq_menubar::kConfigDirVar))) dir = *d;

  switch (line->mode) {
    case Mode::Help:
      return dc::system::write_stdout(kq_menubar::cli::usage_text());
    case Mode::Version:
      return dc::system::write_stdout(kq_menubar::cli::kVersionLine);
    case Mode::Check: {
      const kq_i18n::Lang lang = line->lang ? *line->lang : dc::system::system_lang();
      return dc::startup::check_config(
          dir, lang,
          line->check_keychain ? dc::startup::CheckKeychain::Yes : dc::startup::CheckKeychain::No);
    }
    case Mode::Run:
      break;
  }
  return run_mode(*line, dir);
}

}  // namespace

int main(int argc, char** argv) {
  const int code = run_program(argc, argv);
  // The threads the libraries started (network I/O, the browser opener's reaper) end before the
  // exit handlers free what they use.
  kq_runtime::threads::stop_threads();
  return code;
}
