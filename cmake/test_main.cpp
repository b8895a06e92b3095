// The entry point of every GoogleTest binary: GoogleTest's own, plus a watchdog.
//
// CTest runs a binary's tests in a few processes (shards), so its timeout is the shard's. The
// watchdog names what hangs (a deadlock, a wait for something that never comes) within
// kLimitSeconds of its start: a test, a suite's set-up or tear-down, the global environments'
// set-up or tear-down, or the way out of the process after the last test. It is a fence for a
// hang, not a measure of speed, and sits well above every deadline a test sets itself (those
// stay within about a minute per test), so that a test that gives up says what it saw before
// the watchdog ends the process. KQ_TEST_WATCHDOG_SECONDS replaces the limit, for the test of
// the watchdog itself.
#include <gtest/gtest.h>
#include <kq_runtime/threads.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kLimitSeconds = 150;

unsigned g_limit = kLimitSeconds;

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

// Names what starts now and gives it the limit.
template <class... Args>
void arm(const char* format, Args... args) {
  std::snprintf(g_doing, sizeof g_doing, format, args..., g_limit);
  ::alarm(g_limit);
}

void disarm() {
  ::alarm(0);
}

// The limit from KQ_TEST_WATCHDOG_SECONDS when that is a whole number of seconds above zero.
unsigned limit_from_environment() {
  const char* text = std::getenv("KQ_TEST_WATCHDOG_SECONDS");
  if (text == nullptr || *text == '\0') return kLimitSeconds;
  char* end = nullptr;
  const unsigned long seconds = std::strtoul(text, &end, 10);
  if (*end != '\0' || seconds == 0 || seconds > 3600) return kLimitSeconds;
  return static_cast<unsigned>(seconds);
}

// GoogleTest runs a suite's SetUpTestSuite after OnTestSuiteStart and its TearDownTestSuite
// before OnTestSuiteEnd, and the environments between the Start and End of their set-up and
// tear-down; a test's fixture is made and destroyed between OnTestStart and OnTestEnd.
class Watchdog final : public testing::EmptyTestEventListener {
  void OnEnvironmentsSetUpStart(const testing::UnitTest&) override {
    arm("the global set-up (the test environments) has run for %u s");
  }
  void OnEnvironmentsSetUpEnd(const testing::UnitTest&) override { disarm(); }
  void OnTestSuiteStart(const testing::TestSuite& suite) override {
    arm("the set-up of %s (SetUpTestSuite) has run for %u s", suite.name());
  }
  void OnTestStart(const testing::TestInfo& test) override {
    arm("%s.%s has run for %u s", test.test_suite_name(), test.name());
  }
  void OnTestEnd(const testing::TestInfo& test) override {
    // The next test of the suite starts at once; else the suite's tear-down runs.
    arm("the tear-down of %s (TearDownTestSuite) after %s has run for %u s", test.test_suite_name(),
        test.name());
  }
  void OnTestSuiteEnd(const testing::TestSuite&) override { disarm(); }
  void OnEnvironmentsTearDownStart(const testing::UnitTest&) override {
    arm("the global tear-down (the test environments) has run for %u s");
  }
  void OnEnvironmentsTearDownEnd(const testing::UnitTest&) override { disarm(); }
  void OnTestProgramEnd(const testing::UnitTest&) override {
    arm("the process has not ended %u s after its last test");
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  g_limit = limit_from_environment();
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
