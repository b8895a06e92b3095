// The test main's watchdog: this binary runs itself as a child that hangs forever in one place,
// with a limit of one second, and the child's output names that place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <kq_testing/child.h>
#include <kq_testing/temp_dir.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using kq_testing::wait_for;
using namespace std::chrono_literals;

// Where a child run hangs: the value of KQ_WATCHDOG_TEST_HANG, unset in a normal run.
bool hangs_in(std::string_view place) {
  const char* value = std::getenv("KQ_WATCHDOG_TEST_HANG");
  return value != nullptr && place == value;
}

[[noreturn]] void hang() {
  for (;;) ::pause();
}

class HangingEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (hangs_in("environment set-up")) hang();
  }
  void TearDown() override {
    if (hangs_in("environment tear-down")) hang();
  }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new HangingEnvironment);

// Runs only in a child (--gtest_also_run_disabled_tests); a normal run skips the suite whole,
// its set-up and tear-down included.
class WatchdogChild : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (hangs_in("suite set-up")) hang();
  }
  static void TearDownTestSuite() {
    if (hangs_in("suite tear-down")) hang();
  }
};

TEST_F(WatchdogChild, DISABLED_HangsWhereItIsTold) {
  if (hangs_in("test")) hang();
  if (hangs_in("exit")) std::atexit([] { hang(); });
}

struct Child {
  pid_t pid = -1;
  std::string output_path;
};

// This binary, running only the suite above, hanging in `place`, with a watchdog of one second;
// its standard output and error go to `output_path`.
Child start_child(const std::string& place, const std::string& output_path) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // The parent's own GoogleTest settings (a shard, a shuffle) are not the child's.
    if (entry.starts_with("GTEST_") || entry.starts_with("KQ_TEST_WATCHDOG_SECONDS=") ||
        entry.starts_with("KQ_WATCHDOG_TEST_HANG="))
      continue;
    env.emplace_back(entry);
  }
  env.push_back("KQ_TEST_WATCHDOG_SECONDS=1");
  env.push_back("KQ_WATCHDOG_TEST_HANG=" + place);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=WatchdogChild.*";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  Child child{-1, output_path};
  if (posix_spawn(&child.pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0)
    child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

TEST(Watchdog, NamesWhatHangsInAndAroundTheTests) {
  struct Case {
    std::string place;
    std::string named;
  };
  const Case cases[] = {
      {"environment set-up", "the global set-up (the test environments) has run for 1 s"},
      {"suite set-up", "the set-up of WatchdogChild (SetUpTestSuite) has run for 1 s"},
      {"test", "WatchdogChild.DISABLED_HangsWhereItIsTold has run for 1 s"},
      {"suite tear-down",
       "the tear-down of WatchdogChild (TearDownTestSuite) after DISABLED_HangsWhereItIsTold has "
       "run for 1 s"},
      {"environment tear-down", "the global tear-down (the test environments) has run for 1 s"},
      {"exit", "the process has not ended 1 s after its last test"},
  };
  kq_testing::TempDir tmp;
  std::vector<Child> children;
  for (const Case& c : cases) {
    children.push_back(start_child(c.place, (tmp / c.place).string()));
    ASSERT_GT(children.back().pid, 0) << c.place;
  }
  // A fence for a watchdog that never fires; the hangs are forever, so any limit ends them.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE(cases[i].place);
    const int status = wait_for(children[i].pid, deadline);
    const std::string output = kq_testing::read_file(children[i].output_path);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124)
        << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                              : "signal " + std::to_string(WTERMSIG(status)))
        << "\n"
        << output;
    EXPECT_NE(output.find("\n[ WATCHDOG ] hung: " + cases[i].named + "\n"), std::string::npos)
        << output;
  }
}

}  // namespace
