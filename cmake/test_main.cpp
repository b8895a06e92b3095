// The entry point of every GoogleTest binary: GoogleTest's own, plus a watchdog.
//
// CTest runs a binary's tests in a few processes (shards), so its timeout is the shard's. The
// watchdog names a test that hangs (a deadlock, a wait for something that never comes) within
// kTestLimitSeconds of its start, and a process that hangs on its way out after the last
// test just as soon, instead of leaving it to the runner's far longer limit. It is a fence for a
// hang, not a measure of speed: no test comes near it on a busy machine.
#include <gtest/gtest.h>
#include <kq_runtime/threads.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned kTestLimitSeconds = 60;

// What the process is doing, written by the main thread before the alarm is armed and read only
// by the alarm's handler.
char g_doing[768] = "starting";

void write_all(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

extern "C" void on_alarm(int) {
  // Only async-signal-safe calls: the process may be stuck anywhere, exit handlers included.
  write_all("\n[ WATCHDOG ] hung: ");
  write_all(g_doing);
  write_all("\n");
  ::_exit(124);
}

void doing(const char* what) {
  std::snprintf(g_doing, sizeof g_doing, "%s", what);
}

class Watchdog final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& test) override {
    std::snprintf(g_doing, sizeof g_doing, "%s.%s has run for %u s", test.test_suite_name(),
                  test.name(), kTestLimitSeconds);
    ::alarm(kTestLimitSeconds);
  }
  void OnTestEnd(const testing::TestInfo&) override { ::alarm(0); }
  void OnTestProgramEnd(const testing::UnitTest&) override {
    char what[128];
    std::snprintf(what, sizeof what, "the process has not ended %u s after its last test",
                  kTestLimitSeconds);
    doing(what);
    ::alarm(kTestLimitSeconds);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  struct sigaction action {};
  action.sa_handler = on_alarm;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
  const int failed = RUN_ALL_TESTS();
  // No thread of the libraries outlives main (see threads.h); the watchdog still runs here.
  kq_runtime::threads::stop_threads();
  return failed;
}
