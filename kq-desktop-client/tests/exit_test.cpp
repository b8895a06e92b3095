#include <fcntl.h>
#include <gtest/gtest.h>
#include <kq_testing/child.h>
#include <kq_testing/fake_service.h>
#include <kq_testing/temp_dir.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using kq_testing::FakeService;
using kq_testing::TempDir;
using kq_testing::wait_for;
using namespace std::chrono_literals;

struct Child {
  pid_t pid = -1;
  std::string err_path;
};

// Starts the child program with its standard error in a file.
Child start(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& err_path) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(KQ_EXIT_CHILD));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Child child{-1, err_path};
  if (posix_spawn(&child.pid, KQ_EXIT_CHILD, &actions, nullptr, argv.data(), envp.data()) != 0)
    child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Every process-wide thread the libraries start is joined before the exit handlers of OpenSSL
// run, whether `main` stops them itself or only returns. The child checks the thread count
// itself; run many times at once, a thread left running shows up as a sanitizer report at exit
// (OpenSSL's cleanup racing it) or a hang. One test per way of ending, so that each stays well
// inside the test main's minute on a busy machine.
class ProcessExit : public ::testing::TestWithParam<std::string> {};

TEST_P(ProcessExit, NoThreadOutlivesMainWhenMainStopsThemOrJustReturns) {
  FakeService service(FakeService::Options{.tls = true});
  service.on_socket({kq_testing::SocketScript::Handshake::Accept, 0, {}});
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("SSL_CERT_FILE=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("SSL_CERT_FILE=" + service.certificate_file());
  const std::string socket_url =
      "wss://localhost:" + std::to_string(service.port()) + "/api/v1/events";

  TempDir tmp;
  constexpr int kRounds = 2;
  constexpr int kAtOnce = 4;
  const std::string mode = GetParam();
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Child> runs;
    for (int i = 0; i < kAtOnce; ++i) {
      runs.push_back(start({service.base_url(), socket_url, mode}, env,
                           (tmp / (mode + std::to_string(round * kAtOnce + i))).string()));
      ASSERT_GT(runs.back().pid, 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + 25s;
    for (const Child& run : runs) {
      const int status = wait_for(run.pid, deadline);
      const std::string err = kq_testing::read_file(run.err_path);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << mode << ": "
          << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status)))
          << "\n"
          << err;
      EXPECT_EQ(err, "") << mode;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Each, ProcessExit, ::testing::Values("stop", "return"));

}  // namespace
