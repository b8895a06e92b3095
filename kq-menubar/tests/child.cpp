/*
 * Starts the program with posix_spawn and gathers what it writes until it ends. run() connects the
 * child's output to pipes, then loops: reap the child without blocking, check the deadline, poll,
 * read. Standard error is cut into lines while it arrives, because a line can make the callback
 * ask for SIGTERM. Outcome::at() and logged() search the collected lines afterwards, at() by the
 * fixed columns of the log format.
 */
#include "child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace kq_menubar::testing {

std::vector<std::string> Outcome::at(std::string_view level) const {
  std::vector<std::string> lines;
  // Levels are five characters wide, so a line with text after its level is longer than 28 + 5 =
  // 33. " WARN" matches only with its leading space.
  for (const auto& line : err) {
    // After the 27-character time stamp and one space.
    if (line.size() > 33 && line.compare(28, level.size(), level) == 0) lines.push_back(line);
  }
  return lines;
}

bool Outcome::logged(std::string_view text) const {
  for (const auto& line : err) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

Outcome run(const Child& child) {
  Outcome outcome;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends themselves out of the child; the copies that dup2 makes on 1
  // and 2 survive the exec.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // With Closed and DevFull the child holds no write end of the output pipe, so the parent reads
  // end of file there and outcome.out stays empty.
  switch (child.out) {
    case Stdout::Pipe:
      posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
      break;
    case Stdout::Closed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case Stdout::DevFull:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<std::string> argv_text{KQ_MENUBAR_EXE};
  argv_text.insert(argv_text.end(), child.args.begin(), child.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // This becomes the child's whole environment. Nothing is inherited from the test process, so
  // whatever a run needs must be in child.env.
  std::vector<std::string> env_text;
  for (const auto& [name, value] : child.env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, KQ_MENUBAR_EXE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's own write ends have to go, or its reads would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn: " << spawned;
    close(out_pipe[0]);
    close(err_pipe[0]);
    return outcome;
  }

  const auto end = std::chrono::steady_clock::now() + child.deadline;
  std::string err_buffer;
  bool stopped = false;
  bool ended = false;
  int status = 0;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  // Read until both pipes end, or until the child has ended and what it wrote is read: the web
  // view's processes inherit its standard error and may hold the pipe open for a while after it.
  while (open_fds > 0) {
    // Once reaped, the pid may be reused by the system, so `ended` guards each later wait and
    // signal.
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (ended) break;
      ADD_FAILURE() << "the child did not end within the deadline";
      kill(pid, SIGKILL);
      break;
    }
    // While it runs, the pipes are looked at until its end is noticed; once it has ended, only
    // what is already in them is read.
    const int wait_ms = ended ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 50));
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && ended) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        // poll() skips negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      if (i == 0) {
        outcome.out.append(buffer, static_cast<size_t>(n));
        continue;
      }
      err_buffer.append(buffer, static_cast<size_t>(n));
      // One read may bring several lines or only part of one; the unfinished rest waits in the
      // buffer.
      for (size_t nl; (nl = err_buffer.find('\n')) != std::string::npos;) {
        outcome.err.push_back(err_buffer.substr(0, nl));
        err_buffer.erase(0, nl + 1);
        if (!stopped && child.stop_when && child.stop_when(outcome.err.back())) {
          stopped = true;
          if (!ended) kill(pid, SIGTERM);
        }
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (!err_buffer.empty()) outcome.err.push_back(err_buffer);
  // Also reaps a child killed at the deadline, which then reports -1.
  if (!ended) waitpid(pid, &status, 0);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace kq_menubar::testing
