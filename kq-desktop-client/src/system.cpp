#include <fcntl.h>
#include <kq_core/text.h>
#include <kq_core/url.h>
#include <kq_desktop_client/files.h>
#include <kq_desktop_client/system.h>
#include <kq_log/log.h>
#include <kq_runtime/threads.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace kq_desktop_client::system {

namespace {

constexpr std::string_view kTarget = "kq_desktop_client::system";

std::string_view lookup(const Environment& env, std::string_view name) {
  const auto it = env.find(name);
  return it == env.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace

std::vector<std::string> preferred_languages(const Environment& env) {
  std::string_view locale;
  for (const std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = lookup(env, name);
    if (!locale.empty()) break;
  }
  std::vector<std::string_view> entries;
  // Under the C locale messages stay untranslated whatever LANGUAGE asks for (gettext's rule).
  std::string_view list = locale == "C" || locale == "POSIX" ? "" : lookup(env, "LANGUAGE");
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    if (!entry.empty()) entries.push_back(entry);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  if (!locale.empty()) entries.push_back(locale);

  std::vector<std::string> tags;
  for (const std::string_view entry : entries) {
    if (!kq_core::text::is_valid_utf8(entry)) break;
    tags.emplace_back(entry);
  }
  return tags;
}

kq_i18n::Lang system_lang(const Environment& env) {
  for (const std::string& tag : preferred_languages(env)) {
    if (const auto lang = kq_i18n::Lang::from_tag(tag)) return *lang;
  }
  return kq_i18n::Lang::En;
}

kq_i18n::Lang system_lang() {
  Environment env;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name)) env.emplace(name, value);
  }
  return system_lang(env);
}

void ignore_broken_pipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

int write_to(std::FILE* stream, std::string_view text) {
  flockfile(stream);
  const size_t written = std::fwrite(text.data(), 1, text.size(), stream);
  // Flushed here, not at exit, so that a failure can still change the exit status.
  const int flushed = std::fflush(stream);
  funlockfile(stream);
  return written == text.size() && flushed == 0 ? 0 : 1;
}

int write_stdout(std::string_view text) {
  return write_to(stdout, text);
}

namespace {

// Waits for the openers that were still running when `launch` stopped waiting, so that none is
// left a zombie: one thread, asleep in poll(2) on a pidfd per opener and on an eventfd that wakes
// it for a new opener or to stop. It is started with the first such opener and stopped by
// `stop_reaper`; openers still running then are handed to the next reaper, and those that outlive
// the process are reaped by the system.
class Reaper {
 public:
  explicit Reaper(std::vector<pid_t> children) : wake_(eventfd(0, EFD_CLOEXEC)) {
    for (pid_t pid : children) watch(pid);
    thread_ = std::thread([this] { run(); });
  }

  // Returns the openers still running.
  std::vector<pid_t> stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
    std::vector<pid_t> left;
    for (const Child& child : children_) {
      left.push_back(child.pid);
      if (child.fd >= 0) close(child.fd);
    }
    if (wake_ >= 0) close(wake_);
    return left;
  }

  void add(pid_t pid) {
    {
      std::lock_guard lock(mutex_);
      watch(pid);
    }
    wake();
  }

 private:
  struct Child {
    pid_t pid;
    int fd;  // its pidfd, readable once it has ended; -1 when none could be had
  };

  // Under the lock, or before the thread starts.
  // Through syscall(2): glibc 2.36 declares pidfd_open without C linkage for C++.
  void watch(pid_t pid) {
    children_.push_back({pid, static_cast<int>(syscall(SYS_pidfd_open, pid, 0))});
  }

  void wake() {
    const uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
  }

  void run() {
    for (;;) {
      std::vector<pollfd> fds{{wake_, POLLIN, 0}};
      bool unwatched = wake_ < 0;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        for (const Child& child : children_) {
          if (child.fd >= 0) fds.push_back({child.fd, POLLIN, 0});
          unwatched = unwatched || child.fd < 0;
        }
      }
      // Without a pidfd or the eventfd, a second's sleep stands in for the wake-up.
      if (poll(fds.data(), fds.size(), unwatched ? 1000 : -1) < 0 && errno != EINTR) return;
      if (fds[0].revents != 0) {
        uint64_t count = 0;
        (void)!read(wake_, &count, sizeof count);
      }
      std::lock_guard lock(mutex_);
      std::erase_if(children_, [](const Child& child) {
        int status = 0;
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == 0 || (done < 0 && errno == EINTR)) return false;
        if (child.fd >= 0) close(child.fd);
        return true;
      });
    }
  }

  const int wake_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<Child> children_;
  std::thread thread_;
};

// The running reaper, if any, and the openers a stopped one left. Never destroyed with the
// statics: `stop_reaper` ends the thread, from `main` or from its exit handler.
struct Reapers {
  std::mutex mutex;
  Reaper* current = nullptr;
  std::vector<pid_t> left;
};

Reapers& reapers() {
  static auto* reapers = new Reapers();
  return *reapers;
}

void stop_reaper() {
  Reapers& r = reapers();
  std::unique_ptr<Reaper> stopping;
  {
    std::lock_guard lock(r.mutex);
    stopping.reset(r.current);
    r.current = nullptr;
  }
  if (!stopping) return;
  std::vector<pid_t> left = stopping->stop();
  std::lock_guard lock(r.mutex);
  r.left.insert(r.left.end(), left.begin(), left.end());
}

void reap_later(pid_t pid) {
  Reapers& r = reapers();
  std::lock_guard lock(r.mutex);
  if (r.current == nullptr) {
    r.current = new Reaper(std::exchange(r.left, {}));
    kq_runtime::threads::on_stop(&stop_reaper);
  }
  r.current->add(pid);
}

}  // namespace

kq_core::Result<void, std::string> SpawnLauncher::launch(const std::vector<std::string>& argv) {
  if (argv.empty()) return kq_core::Err(std::string("no program to start"));
  const std::string& program = argv[0];
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Nothing but the standard streams reaches the browser, which may run for long after: not a
  // connection to the service, nor a descriptor some library opened without close-on-exec.
  if (const int refused = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
      refused != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return kq_core::Err("cannot start " + program + ": " + files::errno_text(refused));
  }
  // This process ignores SIGPIPE; the opener and the browser it starts must not inherit that.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return kq_core::Err("cannot start " + program + ": " + files::errno_text(spawned));

  const auto deadline = std::chrono::steady_clock::now() + wait_;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      if (WIFEXITED(status)) {
        return kq_core::Err(program + " exited with status " + std::to_string(WEXITSTATUS(status)));
      }
      return kq_core::Err(program + " ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (done < 0 && errno != EINTR) return kq_core::Err(program + ": " + files::errno_text(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      // Still running: it has the URL and may be the browser itself. Reap it whenever it ends.
      reap_later(pid);
      return {};
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

kq_core::Result<void, std::string> RecordingLauncher::launch(const std::vector<std::string>& argv) {
  const std::lock_guard lock(mutex_);
  launches_.push_back(argv);
  if (!error_.empty()) return kq_core::Err(error_);
  return {};
}

void RecordingLauncher::fail_with(std::string error) {
  const std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

std::vector<std::vector<std::string>> RecordingLauncher::launches() const {
  const std::lock_guard lock(mutex_);
  return launches_;
}

void open_url(std::string url, Launcher& launcher) {
  // Only web pages: file:, javascript:, custom schemes and option-like text never reach the
  // opener, and what does is the parser's serialisation, not the text as given.
  const auto parsed = kq_core::url::parse(url);
  if (!parsed.ok() || (parsed->scheme != "http" && parsed->scheme != "https")) {
    KQ_LOG_WARN(
        kTarget, "cannot open the browser",
        kq_log::display("error", parsed.ok() || parsed.error().kind ==
                                                    kq_core::url::ParseError::Kind::OtherScheme
                                     ? "not an http or https URL"
                                     : "not a valid URL"));
    return;
  }
  const auto launched = launcher.launch({std::string(kBrowserOpener), parsed->href()});
  if (!launched.ok()) {
    KQ_LOG_WARN(kTarget, "cannot open the browser", kq_log::display("error", launched.error()));
  }
}

void open_url(std::string url) {
  SpawnLauncher launcher;
  open_url(std::move(url), launcher);
}

kq_core::env::FixedTz local_tz(kq_core::Instant instant) {
  return kq_core::env::FixedTz(kq_core::env::NamedTz::system().offset_at(instant));
}

}  // namespace kq_desktop_client::system
