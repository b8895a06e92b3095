#include <fcntl.h>
#include <gtest/gtest.h>
#include <kq_core/url.h>
#include <kq_desktop_client/system.h>
#include <kq_log/capture.h>
#include <kq_runtime/threads.h>
#include <kq_testing/temp_dir.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kq_desktop_client::system {
namespace {

using kq_i18n::Lang;

TEST(SystemLang, TakesTheFirstSupportedPreferredLanguage) {
  struct Case {
    Environment env;
    Lang expected;
  };
  const Case cases[] = {
      {{}, Lang::En},
      {{{"LANGUAGE", "fr_FR:de_CH:en_US"}}, Lang::De},
      {{{"LANGUAGE", "fr:it"}, {"LANG", "it_IT.UTF-8"}}, Lang::En},
      {{{"LANGUAGE", "fr:it"}, {"LANG", "de_DE.UTF-8"}}, Lang::De},
      {{{"LANGUAGE", "fr::de:"}}, Lang::De},
      {{{"LANG", "de_DE.UTF-8"}}, Lang::De},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "de_DE"}}, Lang::En},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_AT"}, {"LANG", "en_US"}}, Lang::De},
      {{{"LANGUAGE", ""}, {"LANG", "C"}}, Lang::En},
      {{{"LANGUAGE", "en"}, {"LC_ALL", "de_DE"}}, Lang::En},
      // LANGUAGE counts for nothing under the C locale, however it is named or set.
      {{{"LANGUAGE", "de"}, {"LANG", "C"}}, Lang::En},
      {{{"LANGUAGE", "de"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "de_DE"}}, Lang::En},
      {{{"LANGUAGE", "de"}, {"LC_ALL", "C"}, {"LANG", "de_DE"}}, Lang::En},
      {{{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}}, Lang::De},
      // The list ends at an entry that is no UTF-8; what follows it does not count.
      {{{"LANGUAGE", "fr:\xff\xfe:de"}, {"LANG", "de_DE"}}, Lang::En},
  };
  for (const Case& c : cases) {
    std::ostringstream name;
    for (const auto& [key, value] : c.env) name << key << "=" << value << " ";
    EXPECT_EQ(system_lang(c.env), c.expected) << name.str();
  }
  EXPECT_EQ(preferred_languages({{"LANGUAGE", "fr::de"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "en"}}),
            (std::vector<std::string>{"fr", "de", "it_IT"}));
}

// A pipe whose reading end is already closed.
struct BrokenPipe {
  int write_end = -1;
  BrokenPipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    close(fds[0]);
    write_end = fds[1];
  }
  ~BrokenPipe() {
    if (write_end >= 0) close(write_end);
  }
};

TEST(WriteStdout, ReportsEveryWriteFailureAsOne) {
  ignore_broken_pipe();

  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(write_to(full, "usage: menubar [--help]\n"), 1);
  std::fclose(full);

  BrokenPipe broken;
  std::FILE* closed = fdopen(broken.write_end, "w");
  ASSERT_NE(closed, nullptr);
  broken.write_end = -1;
  EXPECT_EQ(write_to(closed, "1.3.31\n"), 1);
  std::fclose(closed);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* open = fdopen(fds[1], "w");
  EXPECT_EQ(write_to(open, "1.3.31\n"), 0);
  std::fclose(open);
  char buffer[16] = {};
  EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "1.3.31\n");
  close(fds[0]);
}

// Runs write_stdout in a child whose standard output is `fd`, as the program's entry would:
// broken pipe ignored first. Returns the child's wait status.
int status_of_child_writing_to(int fd) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ignore_broken_pipe();
    dup2(fd, STDOUT_FILENO);
    _exit(write_stdout("usage text\n"));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(WriteStdout, GivesTheExitStatusInsteadOfDyingOfABrokenPipe) {
  {
    BrokenPipe broken;
    const int status = status_of_child_writing_to(broken.write_end);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
  {
    const int full = open("/dev/full", O_WRONLY);
    const int status = status_of_child_writing_to(full);
    close(full);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
  {
    const int null = open("/dev/null", O_WRONLY);
    const int status = status_of_child_writing_to(null);
    close(null);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(OpenUrl, HandsTheSerialisedWebAddressToTheOpenerAsOneArgument) {
  struct Case {
    std::string url;
    std::string argument;
  };
  const Case cases[] = {
      {"https://time.hourvane.app", "https://time.hourvane.app/"},
      {"  HTTP://Example.COM:80/a/../b", "http://example.com/b"},
      {"https://example.com/x?a=1;b=$(touch /tmp/p)&c=`id`|d>e",
       "https://example.com/x?a=1;b=$(touch%20/tmp/p)&c=`id`|d%3Ee"},
      {"https://example.com/'; rm -rf ~ #frag", "https://example.com/';%20rm%20-rf%20~%20#frag"},
  };
  for (const Case& c : cases) {
    kq_log::Capture capture;
    RecordingLauncher launcher;
    open_url(c.url, launcher);
    EXPECT_EQ(launcher.launches(),
              (std::vector<std::vector<std::string>>{{"xdg-open", c.argument}}))
        << c.url;
    EXPECT_TRUE(capture.lines().empty()) << c.url;
  }
}

TEST(OpenUrl, RefusesAnythingButHttpAndHttpsWithOneWarningWithoutTheUrl) {
  const std::string refused[] = {
      "file:///etc/passwd",          "javascript:alert(document.cookie)",
      "-https://example.com/secret", "--help",
      "ftp://example.com/secret",    "wss://example.com/secret",
      "mailto:someone@example.com",  "example.com/secret",
      "https://exa mple.com/secret", "",
  };
  for (const std::string& url : refused) {
    kq_log::Capture capture;
    RecordingLauncher launcher;
    open_url(url, launcher);
    EXPECT_TRUE(launcher.launches().empty()) << url;
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u) << url;
    EXPECT_EQ(events[0].level, kq_log::Level::Warn);
    EXPECT_EQ(events[0].target, "kq_desktop_client::system");
    EXPECT_EQ(events[0].message, "cannot open the browser");
    ASSERT_NE(events[0].field("error"), nullptr);
    if (!url.empty()) {
      EXPECT_EQ(events[0].line.find(url), std::string::npos) << events[0].line;
    }
    EXPECT_EQ(events[0].line.find("secret"), std::string::npos) << events[0].line;
  }
}

TEST(OpenUrl, LogsAFailingOpenerOnceWithItsErrorOnly) {
  kq_log::Capture capture;
  RecordingLauncher launcher;
  launcher.fail_with("xdg-open exited with status 3");
  open_url("https://example.com/token-page?code=secret", launcher);
  EXPECT_EQ(launcher.launches().size(), 1u);
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "WARN kq_desktop_client::system: cannot open the browser error=xdg-open exited "
                "with status 3"}));
}

TEST(SpawnLauncher, ReportsHowTheProgramEnded) {
  SpawnLauncher launcher;
  EXPECT_TRUE(launcher.launch({"true"}).ok());
  const auto failed = launcher.launch({"false"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "false exited with status 1");
  const auto missing = launcher.launch({"kq-no-such-opener", "https://example.com/"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot start kq-no-such-opener: No such file or directory");
  const auto killed = launcher.launch({"sh", "-c", "kill -TERM $$"});
  ASSERT_FALSE(killed.ok());
  EXPECT_EQ(killed.error(), "sh ended by signal 15");
}

TEST(SpawnLauncher, StartsWithoutAShellOnNullStreamsAndDefaultBrokenPipe) {
  ignore_broken_pipe();  // as the program does; the child must not inherit it
  const std::filesystem::path report =
      std::filesystem::temp_directory_path() / ("kq-spawn-" + std::to_string(getpid()));
  const std::string url = "https://example.com/?a=$(id)&b=`id`;c|d 'e\" *";
  // The script is ours; the URL arrives as its own argument and is only printed.
  const std::string script =
      "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); exec >\"$1\"; "
      "printf '%s\\n' \"$2\" \"$#\" \"$i\" \"$o\"; grep '^SigIgn' /proc/$$/status";
  SpawnLauncher launcher;
  ASSERT_TRUE(launcher.launch({"sh", "-c", script, "sh", report.string(), url}).ok());

  std::ifstream in(report);
  std::string argument, count, stdin_target, stdout_target, sig_ignored;
  std::getline(in, argument);
  std::getline(in, count);
  std::getline(in, stdin_target);
  std::getline(in, stdout_target);
  std::getline(in, sig_ignored);
  std::filesystem::remove(report);
  EXPECT_EQ(argument, url);
  EXPECT_EQ(count, "2");
  EXPECT_EQ(stdin_target, "/dev/null");
  EXPECT_EQ(stdout_target, "/dev/null");
  // SigIgn is a hexadecimal mask; SIGPIPE (13) is bit 12.
  ASSERT_EQ(sig_ignored.rfind("SigIgn:", 0), 0u) << sig_ignored;
  const unsigned long long mask = std::stoull(sig_ignored.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << sig_ignored;
}

TEST(SpawnLauncher, StopsWaitingForAnOpenerThatKeepsRunning) {
  // The opener runs until the test lets it end, by a write to a pipe it reads: launch must have
  // returned while it still runs.
  const std::filesystem::path fifo =
      std::filesystem::temp_directory_path() / ("kq-opener-" + std::to_string(getpid()));
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false;
  bool released = false;
  auto release = [&] {
    std::ofstream(fifo) << "end\n";  // opens once the opener reads
  };
  // A safety net only: should launch wait for the opener, it is let go after 20 s so that the
  // test fails instead of hanging.
  std::thread net([&] {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, std::chrono::seconds(20), [&] { return returned; })) return;
    released = true;
    lock.unlock();
    release();
  });
  SpawnLauncher launcher(std::chrono::milliseconds(20));
  const bool ok = launcher.launch({"sh", "-c", "read line < \"$1\"", "sh", fifo.string()}).ok();
  bool waited_for_the_end = false;
  {
    const std::lock_guard lock(mutex);
    returned = true;
    waited_for_the_end = released;
  }
  changed.notify_all();
  net.join();
  if (!waited_for_the_end) release();
  std::filesystem::remove(fifo);
  EXPECT_FALSE(waited_for_the_end) << "launch returned only once the opener had ended";
  EXPECT_TRUE(ok);
}

// Starts an opener that writes its process id and then sleeps `seconds`; its id, or -1.
pid_t start_sleeper(Launcher& launcher, const std::filesystem::path& pid_file,
                    const std::string& seconds) {
  if (!launcher.launch({"sh", "-c", "echo $$ >\"$0\"; exec sleep \"$1\"", pid_file, seconds}).ok())
    return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(pid_file);
    pid_t pid = -1;
    if (in >> pid) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// The state letter of a process of ours ('S' sleeping, 'Z' ended but not reaped), or 0 once it
// is gone: reaped.
char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? 0 : line[name_end + 2];
}

// Waits (bounded) until the process has been reaped.
bool reaped(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (state_of(pid) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The opener, and the browser it may become, get the standard streams and nothing else, even a
// descriptor this process left open across exec.
TEST(SpawnLauncher, TheOpenerGetsNoDescriptorButTheStandardStreams) {
  kq_testing::TempDir tmp;
  int inheritable[2];
  ASSERT_EQ(pipe(inheritable), 0);
  SpawnLauncher launcher(std::chrono::milliseconds(0));
  const pid_t opener = start_sleeper(launcher, tmp / "opener", "30");
  // Read once it sleeps: until then the shell, and sleep while it starts, hold descriptors of
  // their own for a moment.
  const auto asleep = [&] {
    std::ifstream in("/proc/" + std::to_string(opener) + "/syscall");
    long call = -1;
    return in >> call && call == SYS_clock_nanosleep;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (opener > 0 && !asleep() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<std::string> descriptors;
  if (opener > 0) {
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(opener) + "/fd")) {
      descriptors.push_back(entry.path().filename().string());
    }
    kill(opener, SIGTERM);
  }
  close(inheritable[0]);
  close(inheritable[1]);
  ASSERT_GT(opener, 0);
  EXPECT_TRUE(reaped(opener));
  std::sort(descriptors.begin(), descriptors.end());
  EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1", "2"}));
}

// An opener that outlived the launcher's wait is reaped when it ends, never left a zombie; one
// still running when the reaper stops is neither killed nor waited for, and the next reaper
// takes it over.
TEST(SpawnLauncher, ReapsOpenersThatOutliveTheWaitAcrossAStopOfTheReaper) {
  kq_testing::TempDir tmp;
  SpawnLauncher launcher(std::chrono::milliseconds(0));
  const pid_t brief = start_sleeper(launcher, tmp / "brief", "0.2");
  ASSERT_GT(brief, 0);
  EXPECT_TRUE(reaped(brief));

  const pid_t lasting = start_sleeper(launcher, tmp / "lasting", "30");
  ASSERT_GT(lasting, 0);
  kq_runtime::threads::stop_threads();
  const char still = state_of(lasting);
  EXPECT_TRUE(still != 0 && still != 'Z') << "state " << still;
  ASSERT_EQ(kill(lasting, SIGTERM), 0);
  const pid_t next = start_sleeper(launcher, tmp / "next", "0.2");
  ASSERT_GT(next, 0);
  EXPECT_TRUE(reaped(lasting));
  EXPECT_TRUE(reaped(next));
}

}  // namespace
}  // namespace kq_desktop_client::system

namespace {

// Sets TZ for one scope and restores the old value.
class ScopedTz {
 public:
  explicit ScopedTz(const char* value) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", value, 1);
  }
  ~ScopedTz() { old_ ? ::setenv("TZ", old_->c_str(), 1) : ::unsetenv("TZ"); }

 private:
  std::optional<std::string> old_;
};

TEST(LocalTz, FollowsTheSystemZoneAtEachInstant) {
  const auto winter = kq_core::Instant::parse("2026-01-15T12:00:00Z").value();
  const auto summer = kq_core::Instant::parse("2026-07-15T12:00:00Z").value();
  {
    ScopedTz berlin("Europe/Berlin");
    EXPECT_EQ(kq_desktop_client::system::local_tz(winter).offset(), 3600);
    EXPECT_EQ(kq_desktop_client::system::local_tz(summer).offset(), 7200);
  }
  {
    ScopedTz unknown("Nowhere/Unknown");
    EXPECT_EQ(kq_desktop_client::system::local_tz(summer).offset(), 0);
  }
}

}  // namespace
