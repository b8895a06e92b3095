// Runs the real kq-menubar as a child process with a given argument list and environment, and
// collects its exit code, standard output bytes and standard error lines.
#pragma once

#include <kq_testing/temp_dir.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kq_menubar::testing {

// What the child's standard output is.
enum class Stdout { Pipe, Closed, DevFull };

struct Outcome {
  int exit_code = -1;  // -1: ended by a signal
  std::string out;
  std::vector<std::string> err;  // lines without their line feed
  // The standard error lines whose level is `level` ("ERROR", " WARN", " INFO").
  std::vector<std::string> at(std::string_view level) const;
  // Whether any standard error line holds `text`.
  bool logged(std::string_view text) const;
};

using Env = std::map<std::string, std::string>;
using kq_testing::read_file;
using kq_testing::TempDir;
using kq_testing::write_file;

struct Child {
  std::vector<std::string> args;  // without the program path
  Env env;
  Stdout out = Stdout::Pipe;
  // Called with each standard error line as it arrives; true ends the child (SIGTERM).
  std::function<bool(const std::string&)> stop_when;
  // A fence for a hang: an ASan build that starts WebKit on a busy machine takes a while, and the
  // test main's watchdog stays well above it.
  std::chrono::seconds deadline{90};
};

// Runs it to the end (killing it at the deadline, which fails the calling test).
Outcome run(const Child& child);
inline Outcome run(std::vector<std::string> args, Env env, Stdout out = Stdout::Pipe) {
  Child child;
  child.args = std::move(args);
  child.env = std::move(env);
  child.out = out;
  return run(child);
}

}  // namespace kq_menubar::testing
