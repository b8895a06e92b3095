// The real program started as a child process: arguments and environment in, exit code, standard
// output bytes and standard error lines out. No case here needs a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "child.h"

namespace kq_menubar::testing {
namespace {

// Written out here rather than taken from the program, so a change of the text shows up.
constexpr std::string_view kUsage =
    "Hourvane menubar app\n"
    "\n"
    "USAGE:\n"
    "    kq-menubar [OPTIONS]\n"
    "\n"
    "OPTIONS:\n"
    "    --check-config       Load and validate the settings, then exit (CI smoke test)\n"
    "    --check-keychain     With --check-config: also look up the device token in the keychain\n"
    "    --show-window        Open the window right after start (development, screenshots)\n"
    "    --lang <en|de>       UI language (default: the OS language, English as fallback)\n"
    "    --config-dir <DIR>   Settings directory (default: <config dir>/app.hourvane.menubar,\n"
    "                         or $KQ_MENUBAR_CONFIG_DIR)\n"
    "    -V, --version        Print the version\n"
    "    -h, --help           Print this help\n"
    "\n"
    "ENVIRONMENT:\n"
    "    KQ_MENUBAR_TOKEN     Device token to use instead of the keychain (tests, CI)\n"
    "    KQ_MENUBAR_CONFIG_DIR\n"
    "    KQ_MENUBAR_LOG       Log filter (default: info)\n"
    "\n"
    "LOGS:\n"
    "    stderr and a daily file menubar.<date>.log (the last seven kept) in\n"
    "    ~/Library/Logs/Hourvane (macOS) or ~/.local/state/app.hourvane.menubar\n";
constexpr std::string_view kVersion = "kq-menubar 1.3.31\n";
// Handed to the program as its device token, by variable or token file. The tests then search
// standard error for this text, so it must not occur there for another reason.
constexpr std::string_view kSecret = "tok-3f9a-never-logged";

// A home of its own for each run: settings, token files and logs stay in the temporary folder.
class CommandLine : public ::testing::Test {
 protected:
  // run() passes exactly this map, so the caller's DISPLAY and KQ_MENUBAR_* variables never reach
  // the child unless a test adds them. LANG=C is also why a run without --lang is expected to
  // report lang="en".
  Env env() const {
    return {{"HOME", home_.path().string()},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_STATE_HOME", (home_ / "state").string()},
            {"PATH", "/usr/bin:/bin"},
            {"LANG", "C"},
            {"NO_COLOR", "1"}};
  }
  // The same folder that settings() writes to. The program looks there only when a test names it
  // by option or variable; the default lies under XDG_CONFIG_HOME instead.
  std::string dir() const { return (home_ / "settings").string(); }
  void settings(const std::string& json) const {
    write_file(home_ / "settings/settings.json", json);
  }

  // GoogleTest builds a new fixture object for each test, so tests do not see each other's files,
  // while several runs inside one test share this folder.
  TempDir home_;
};

// Every line: UTC time stamp with six fractional digits and Z, level right-aligned to five,
// target and colon, message and fields; nothing else, no colour.
void expect_log_format(const Outcome& o) {
  // regex_match has to cover the whole line, so a colour code before the time stamp fails it. The
  // level alternatives are padded to five characters, the same layout Outcome::at() relies on: 27
  // characters of time stamp, a space, then the level.
  static const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) [a-z_:]+: \S.*)");
  for (const auto& l : o.err) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

// `out` is compared byte for byte, while `logged` and `not_logged` are searched as parts of single
// lines. The rows fill the fields by position, so a new field belongs at the end, with a default
// like the last one has.
struct Case {
  std::vector<std::string> args;
  int exit_code;
  std::string out;
  // Texts that a standard error line must hold, and texts no line may hold.
  std::vector<std::string> logged;
  std::vector<std::string> not_logged = {};
};

// One test per row: each starts the real program, and a failure names its arguments.
std::vector<Case> argument_cases() {
  const std::string usage(kUsage);
  const std::string version(kVersion);
  const std::string bad = "ERROR kq_menubar: ";
  const std::string checked = "INFO kq_desktop_client::startup: settings OK";
  // Among the mode options the last one wins: "-V -h" prints the usage, and "--help
  // --check-config" runs the check and prints nothing. A bad argument beats them all with exit
  // code 2, wherever it stands. "-psn_0_4711" is skipped but a bare "-psn" is refused. The byte
  // \xff is not valid UTF-8, so the message shows the replacement character, whose bytes are
  // \xef\xbf\xbd.
  return {
      {{"--help"}, 0, usage, {}, {"ERROR"}},
      {{"-h"}, 0, usage, {}},
      {{"--version"}, 0, version, {}},
      {{"-V", "-h"}, 0, usage, {}},
      {{"--check-config", "--help"}, 0, usage, {}, {"settings OK"}},
      {{"--help", "--check-config"}, 0, "", {checked}},
      {{"--check-config", "--version"}, 0, version, {}},
      {{"--check-keychain", "--show-window", "--lang", "de", "-V"}, 0, version, {}},
      {{"-psn_0_4711", "--version"}, 0, version, {}},
      // Errors end the reading before any mode runs; nothing reaches standard output.
      {{"--check-config", "--bogus"},
       2,
       "",
       {bad + "unknown argument '--bogus' (see --help)"},
       {"settings OK"}},
      {{"--help", "-x"}, 2, "", {bad + "unknown argument '-x' (see --help)"}},
      {{"--version", "--lang"}, 2, "", {bad + "--lang needs a value"}},
      {{"--config-dir"}, 2, "", {bad + "--config-dir needs a value"}},
      {{"--lang", "fr", "--help"}, 2, "", {bad + "unsupported language 'fr' (en or de)"}},
      {{"--lang=de", "--help"}, 2, "", {bad + "unknown argument '--lang=de' (see --help)"}},
      {{"--config-dir=/tmp", "-V"},
       2,
       "",
       {bad + "unknown argument '--config-dir=/tmp' (see --help)"}},
      {{"-psn"}, 2, "", {bad + "unknown argument '-psn' (see --help)"}},
      {{""}, 2, "", {bad + "unknown argument '' (see --help)"}},
      {{"--HELP"}, 2, "", {bad + "unknown argument '--HELP' (see --help)"}},
      {{"-V", "\xff"}, 2, "", {bad + "unknown argument '\xef\xbf\xbd' (see --help)"}},
      // Languages as the tag reader takes them.
      {{"--check-config", "--lang", "DE"}, 0, "", {"lang=\"de\""}},
      {{"--check-config", "--lang", "de_AT.UTF-8"}, 0, "", {"lang=\"de\""}},
      {{"--check-config", "--lang", "de", "--lang", "en"}, 0, "", {"lang=\"en\""}},
      {{"--check-config"}, 0, "", {"lang=\"en\""}},
      // The option's value is the next argument, whatever it is.
      {{"--config-dir", "--show-window", "--check-config"},
       0,
       "",
       {"path=--show-window/settings.json"}},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.args);
}

// WithParamInterface adds the parameter to the existing fixture, so the rows run with the same
// env() and temporary home as the plain tests.
class CommandLineArguments : public CommandLine, public ::testing::WithParamInterface<Case> {};

TEST_P(CommandLineArguments, DecideModeOutputAndExitCode) {
  const Case& c = GetParam();
  Outcome o = run(c.args, env());
  EXPECT_EQ(o.exit_code, c.exit_code);
  EXPECT_EQ(o.out, c.out);
  for (const auto& text : c.logged) EXPECT_TRUE(o.logged(text)) << text;
  for (const auto& text : c.not_logged) EXPECT_FALSE(o.logged(text)) << text;
  // The table uses only the exit codes 0 and 2. A refused command line must log exactly one error,
  // so a second message about the same mistake fails here, as does an error in a run that
  // succeeds.
  EXPECT_EQ(o.at("ERROR").size(), c.exit_code == 2 ? 1u : 0u);
  expect_log_format(o);
}

// Each row becomes a test numbered by its position, the first ending in "/0", so inserting a row
// in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Each, CommandLineArguments, ::testing::ValuesIn(argument_cases()));

TEST_F(CommandLine, SettingsFolderComesFromTheOptionThenTheVariable) {
  const std::string fallback = (home_ / "config/app.hourvane.menubar/settings.json").string();
  struct FolderCase {
    std::vector<std::string> args;
    std::optional<std::string> variable;
    std::string path;
  };
  // No row writes a settings file, hence from_file=false: a missing file is no failure, and the
  // path in the log shows which folder was chosen. The last row sets both sources, and the option
  // wins over the variable.
  const std::vector<FolderCase> cases = {
      {{}, std::nullopt, fallback},
      {{}, "", fallback},  // empty counts as unset
      {{}, dir(), dir() + "/settings.json"},
      {{"--config-dir", dir() + "/x"}, dir(), dir() + "/x/settings.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh copy for each row, so a variable set by one row does not leak into the next. No
    // value leaves the variable unset, which is a different case from setting it to "".
    Env e = env();
    if (c.variable) e["KQ_MENUBAR_CONFIG_DIR"] = *c.variable;
    std::vector<std::string> args = c.args;
    args.push_back("--check-config");
    Outcome o = run(args, e);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_TRUE(o.logged("settings OK path=" + c.path + " from_file=false"))
        << ::testing::PrintToString(o.err);
  }
}

TEST_F(CommandLine, CheckModeReportsSettingsAndTokenSource) {
  // The spaces and both trailing slashes are there on purpose: the log line below must show the
  // address without them.
  settings(R"({"serviceUrl": " https://time.example.org// ", "pollSeconds": 60})");
  const std::string base = "--config-dir";
  Outcome ok = run({"--check-config", base, dir()}, env());
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, "");
  EXPECT_TRUE(ok.logged(
      " INFO kq_desktop_client::startup: settings OK path=" + dir() +
      "/settings.json from_file=true service_url=\"https://time.example.org\" poll_seconds=60 "
      "panel_mode=\"both\" autostart=false lang=\"en\""));
  EXPECT_TRUE(
      ok.logged("device token: keychain or token file (not queried; use --check-keychain)"));

  // The token file is read with --check-keychain, and its text never logged.
  write_file(home_ / "settings/token-https___time_example_org", std::string(kSecret) + "\n");
  Outcome found = run({"--check-config", "--check-keychain", base, dir()}, env());
  EXPECT_EQ(found.exit_code, 0);
  EXPECT_TRUE(found.logged(" INFO kq_desktop_client::startup: device token found"));
  EXPECT_FALSE(found.logged(kSecret));

  // The variable wins over everything and is not looked into, with or without --check-keychain.
  for (bool keychain : {false, true}) {
    // The token file from the step before still exists here, so the missing "device token found"
    // shows that the variable took precedence and not that there was nothing to find.
    Env e = env();
    e["KQ_MENUBAR_TOKEN"] = std::string(kSecret);
    std::vector<std::string> args{"--check-config", base, dir()};
    if (keychain) args.push_back("--check-keychain");
    Outcome o = run(args, e);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_TRUE(o.logged(" INFO kq_desktop_client::startup: device token from $KQ_MENUBAR_TOKEN"));
    EXPECT_FALSE(o.logged("device token found"));
    EXPECT_FALSE(o.logged(kSecret));
  }

  // No token anywhere: a warning, no failure.
  std::filesystem::remove(home_ / "settings/token-https___time_example_org");
  Outcome none = run({"--check-config", "--check-keychain", base, dir()}, env());
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_TRUE(none.logged(
      " WARN kq_desktop_client::startup: no device token for https://time.example.org"));
}

TEST_F(CommandLine, CheckModeFailsOnUnusableSettings) {
  struct Bad {
    std::string json;
    std::string error;
  };
  // Only the first row pins the wording of the message; the other two, a poll interval of 5 and
  // JSON that breaks off, pin just the level and the target.
  const std::vector<Bad> cases = {
      {R"({"serviceUrl": "ftp://time.example.org"})",
       "service URL 'ftp://time.example.org' is not an absolute http(s) URL"},
      {R"({"pollSeconds": 5})", "ERROR kq_desktop_client::startup: "},
      {"{", "ERROR kq_desktop_client::startup: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    settings(c.json);
    Outcome o = run({"--check-config", "--config-dir", dir()}, env());
    // Unusable settings end with 1, unlike a bad command line, which ends with 2.
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.at("ERROR").size(), 1u);
    EXPECT_TRUE(o.logged(c.error));
    expect_log_format(o);
  }
}

TEST_F(CommandLine, HelpAndVersionFailWhenStandardOutputCannotBeWritten) {
  // Descriptor 1 is either not open at all or leads to /dev/full, where each write fails for lack
  // of space. With buffered output that error may show only at the flush, so the exit code has to
  // be decided after it.
  for (Stdout out : {Stdout::Closed, Stdout::DevFull}) {
    for (const char* arg : {"--help", "--version"}) {
      SCOPED_TRACE(arg);
      Outcome o = run({arg}, env(), out);
      EXPECT_EQ(o.exit_code, 1);
    }
  }
}

TEST_F(CommandLine, NormalStartWithoutADisplayEndsWithOneError) {
  settings(R"({"serviceUrl": "https://time.example.org"})");
  // env() has no DISPLAY, and that alone makes this start fail, even on a machine with a desktop.
  Env e = env();
  e["KQ_MENUBAR_TOKEN"] = std::string(kSecret);
  Outcome o = run({"--config-dir", dir(), "--lang", "de"}, e);
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.out, "");
  // ASSERT rather than EXPECT, because the next check reads element 0.
  ASSERT_EQ(o.at("ERROR").size(), 1u) << ::testing::PrintToString(o.err);
  EXPECT_NE(o.at("ERROR")[0].find("ERROR kq_menubar::launch: cannot open the display"),
            std::string::npos);
  EXPECT_TRUE(o.logged(" INFO kq_menubar::check: UI language lang=\"de\""));
  EXPECT_FALSE(o.logged(kSecret));
  expect_log_format(o);
}

TEST_F(CommandLine, NormalStartOpensTheWindowAndRunsTheLoop) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-desktop";
  // A loopback address, so the running app does not turn to a host outside this machine.
  settings(R"({"serviceUrl": "http://127.0.0.1:9"})");
  Child child;
  child.args = {"--config-dir", dir(), "--show-window"};
  child.env = env();
  // The display and the session bus are passed on by hand, since env() starts from nothing. The
  // bus is copied only if set, because a std::string must not be built from a null pointer.
  child.env["DISPLAY"] = display;
  child.env["NO_AT_BRIDGE"] = "1";
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    child.env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  child.env["KQ_MENUBAR_TOKEN"] = std::string(kSecret);
  // Ended from here once the window is up: the loop runs until the tray's quit.
  child.stop_when = [](const std::string& line) {
    return line.find("kq_menubar::actions: window shown visible=true") != std::string::npos;
  };
  // The exit code is left unchecked: the run is ended by SIGTERM, and run() reports -1 for a child
  // that a signal ended. The log lines decide instead.
  Outcome o = run(child);
  EXPECT_TRUE(o.logged(" INFO kq_menubar::launch: starting menubar app settings=" + dir() +
                       "/settings.json"));
  EXPECT_TRUE(o.logged("window shown visible=true")) << ::testing::PrintToString(o.err);
  EXPECT_FALSE(o.logged(kSecret));
  EXPECT_TRUE(o.at("ERROR").empty()) << ::testing::PrintToString(o.at("ERROR"));
}

}  // namespace
}  // namespace kq_menubar::testing
