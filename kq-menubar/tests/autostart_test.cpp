/*
 * Checks the text and the files that start the program at login: a launch agent plist for macOS
 * and a desktop entry for Linux. The content tests compare generated text byte for byte with
 * templates kept here. The fixture tests then run apply against a temporary home and look at
 * files, modes, log lines and errors. Their expected desktop entry comes from autostart_entry
 * itself, so they lean on the content tests for its wording. Platform, home and executable are
 * passed in through Host, which lets both formats be tested on one system. Umask and working
 * directory are changed for the whole process, so these tests must not run in parallel threads.
 */
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_menubar/autostart.h>
#include <kq_testing/temp_dir.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace autostart = kq_menubar::autostart;
using autostart::AutostartError;
using autostart::Host;
using kq_desktop_client::paths::Platform;
using kq_testing::read_file;

// The plist is compared as a whole string, so indentation and the empty bundle array count. This
// half stops just before the array that holds the program path.
const std::string kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "  <dict>\n"
    "  <key>Label</key>\n"
    "  <string>Hourvane</string>\n"
    "  <key>AssociatedBundleIdentifiers</key>\n"
    "  <array></array>\n"
    "  <key>ProgramArguments</key>\n";
// No newline follows the closing tag, unlike the desktop entry, which ends with one.
const std::string kPlistTail =
    "  <key>RunAtLoad</key>\n"
    "  <true/>\n"
    "  </dict>\n"
    "</plist>";

// Does no escaping itself: the caller passes the path as XML text, so a wrong escape in the tested
// code cannot be repeated here.
std::string plist_for(const std::string& escaped_program) {
  return kPlistHead + "  <array><string>" + escaped_program + "</string></array>\n" + kPlistTail;
}

// Takes the Exec value with its surrounding quotes and escapes already in place.
std::string entry_for(const std::string& exec) {
  return "[Desktop Entry]\nType=Application\nName=Hourvane\nExec=" + exec +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

TEST(AutostartContent, BothFormatsCarryEveryPathUnchangedOnceUnescaped) {
  struct Case {
    std::string program;
    std::string in_plist;
    std::string exec;  // the whole Exec= value
  };
  // One backslash in a path becomes two by quoting and four by doubling, so a\b ends as a\\\\b. A
  // real tab, newline or carriage return becomes a single backslash and a letter, which is not
  // doubled again. A percent sign is doubled because Exec uses it to start field codes. In the
  // plist a carriage return needs &#13;, since an XML parser turns a literal one into a newline.
  const Case cases[] = {
      {"/usr/bin/kq-menubar", "/usr/bin/kq-menubar", R"("/usr/bin/kq-menubar")"},
      {"/Applications/Hourvane.app/Contents/MacOS/kq-menubar",
       "/Applications/Hourvane.app/Contents/MacOS/kq-menubar",
       R"("/Applications/Hourvane.app/Contents/MacOS/kq-menubar")"},
      {"/opt/my apps/kq menubar", "/opt/my apps/kq menubar", R"("/opt/my apps/kq menubar")"},
      // Quoting rule first ('"' '`' '$' '\' get a backslash), then the string value doubles
      // every backslash.
      {R"(/opt/say "hi"/kq)", R"(/opt/say "hi"/kq)", R"("/opt/say \\"hi\\"/kq")"},
      {R"(/opt/a\b/kq)", R"(/opt/a\b/kq)", R"("/opt/a\\\\b/kq")"},
      {"/opt/$HOME/`x`/kq", "/opt/$HOME/`x`/kq", R"("/opt/\\$HOME/\\`x\\`/kq")"},
      {"/opt/it's/kq", "/opt/it's/kq", R"("/opt/it's/kq")"},
      {"/opt/R&D/<kq>", "/opt/R&amp;D/&lt;kq&gt;", R"("/opt/R&D/<kq>")"},
      {"/opt/100%/kq", "/opt/100%/kq", R"("/opt/100%%/kq")"},
      {"/home/jürgen/Zeiterfassung/kq", "/home/jürgen/Zeiterfassung/kq",
       R"("/home/jürgen/Zeiterfassung/kq")"},
      {"/opt/tab\there", "/opt/tab\there", R"("/opt/tab\there")"},
      {"/opt/line\nbreak", "/opt/line\nbreak", R"("/opt/line\nbreak")"},
      {"/opt/cr\rhere", "/opt/cr&#13;here", R"("/opt/cr\rhere")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    auto plist = autostart::launch_agent_plist(c.program);
    ASSERT_TRUE(plist.ok());
    EXPECT_EQ(plist.value(), plist_for(c.in_plist));
    auto entry = autostart::autostart_entry(c.program);
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry.value(), entry_for(c.exec));
  }
}

TEST(AutostartContent, ControlCharactersNoFormatCanHoldAreRefused) {
  // Tab, newline and carriage return are control characters too, but they have an escape and pass
  // in the table above; these three must fail in both formats with the same text.
  for (std::string program :
       {std::string("/opt/a\x01"), std::string("/opt/\x1b[0m"), std::string("/opt/del\x7f")}) {
    EXPECT_EQ(autostart::launch_agent_plist(program).error(), "app path holds a control character");
    EXPECT_EQ(autostart::autostart_entry(program).error(), "app path holds a control character");
  }
}

// The kind picks the prefix and the detail follows it; NotUtf8 has a fixed text and leaves the
// detail empty.
TEST(AutostartError, DisplayTexts) {
  EXPECT_EQ(
      (AutostartError{AutostartError::Kind::Executable, "No such file or directory"}.display()),
      "cannot determine the executable: No such file or directory");
  EXPECT_EQ((AutostartError{AutostartError::Kind::NotUtf8, {}}.display()),
            "executable path is not UTF-8");
  EXPECT_EQ(
      (AutostartError{AutostartError::Kind::LoginItem, "Failed to find home directory"}.display()),
      "autostart: Failed to find home directory");
}

// Returns the permission bits without the file type. A file that cannot be read by stat gives 0,
// which matches none of the expected modes, so a missing file fails the check.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A temporary home with an executable in it, and a host that names both. The umask is cleared
// while a test runs, so the modes the code asks for are the modes the files get.
class AutostartApply : public ::testing::Test {
 protected:
  // The program name holds spaces, an ampersand and angle brackets, so apply is run with a path
  // that needs escaping in the plist. The file has to exist because apply refuses a missing
  // program; its content is not used.
  AutostartApply() {
    home_ = root_ / "home dir";
    fs::create_directories(home_);
    fs::create_directories(root_ / "bin");
    program_ = root_ / "bin" / "kq menubar & <co>";
    std::ofstream(program_) << "#!/bin/sh\n";
    host_.platform = Platform::Linux;
    host_.env.home = home_;
    host_.executable = program_;
    old_umask_ = ::umask(0);
  }
  // The umask belongs to the process, so it is put back for the tests that follow.
  ~AutostartApply() override { ::umask(old_umask_); }

  // The place used when no XDG config home is set, as the fixture leaves it.
  fs::path entry_file() const { return home_ / ".config/autostart/app.hourvane.menubar.desktop"; }
  fs::path agent_file() const { return home_ / "Library/LaunchAgents/Hourvane.plist"; }
  std::string entry() const { return autostart::autostart_entry(program_.native()).value(); }

  kq_testing::TempDir root_;
  fs::path home_;
  fs::path program_;
  Host host_;
  mode_t old_umask_ = 0;
};

TEST_F(AutostartApply, OnWritesTheEntryPrivatelyWritableAndOffRemovesIt) {
  kq_log::Capture capture;
  ASSERT_TRUE(autostart::apply(true, host_).ok());
  EXPECT_EQ(read_file(entry_file()), entry());
  EXPECT_EQ(mode_of(entry_file()), 0644u);
  // The fixture makes only the home, so this folder comes from apply, and with the umask at 0 its
  // 0700 must have been asked for.
  EXPECT_EQ(mode_of(entry_file().parent_path()), 0700u);
  EXPECT_FALSE(fs::exists(entry_file().native() + ".tmp"));
  EXPECT_TRUE(capture.contains("INFO kq_menubar::autostart: autostart changed enabled=true"));

  capture.clear();
  ASSERT_TRUE(autostart::apply(false, host_).ok());
  EXPECT_FALSE(fs::exists(entry_file()));
  EXPECT_TRUE(capture.contains("INFO kq_menubar::autostart: autostart changed enabled=false"));
}

TEST_F(AutostartApply, XdgConfigHomeDecidesWhereTheEntryGoes) {
  host_.env.xdg_config_home = (root_ / "xdg").native();
  ASSERT_TRUE(autostart::apply(true, host_).ok());
  EXPECT_EQ(read_file(root_ / "xdg/autostart/app.hourvane.menubar.desktop"), entry());
  EXPECT_FALSE(fs::exists(entry_file()));
}

TEST_F(AutostartApply, NothingToDoChangesNothingAndLogsNothing) {
  ASSERT_TRUE(autostart::apply(true, host_).ok());
  const auto written = fs::last_write_time(entry_file());
  struct stat before {};
  ASSERT_EQ(::stat(entry_file().c_str(), &before), 0);

  // Capturing starts after the first apply, so that write is not counted. The repeated on logs
  // nothing, the first off logs one line and the second off none, which gives 1.
  kq_log::Capture capture;
  ASSERT_TRUE(autostart::apply(true, host_).ok());
  struct stat after {};
  ASSERT_EQ(::stat(entry_file().c_str(), &after), 0);
  // A new file renamed into place would have another inode even if its time were equal; the time
  // check covers a rewrite in place.
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
  EXPECT_EQ(fs::last_write_time(entry_file()), written);

  ASSERT_TRUE(autostart::apply(false, host_).ok());
  ASSERT_TRUE(autostart::apply(false, host_).ok());
  EXPECT_EQ(capture.lines().size(), 1u);  // the one removal
}

TEST_F(AutostartApply, OnReplacesAnEntryThatDiffers) {
  // The empty string stands for an entry file that exists without content; it must count as
  // different and be filled.
  for (std::string stale :
       {std::string("[Desktop Entry]\nExec=/old/place/kq-menubar\n"), std::string()}) {
    fs::create_directories(entry_file().parent_path());
    // Opening an existing file keeps its mode, and the second round finds the 0644 file of the
    // first. The chmod to 0666 makes sure that the 0644 below is set by the replacement.
    std::ofstream(entry_file(), std::ios::trunc) << stale;
    ::chmod(entry_file().c_str(), 0666);
    ASSERT_TRUE(autostart::apply(true, host_).ok());
    EXPECT_EQ(read_file(entry_file()), entry());
    EXPECT_EQ(mode_of(entry_file()), 0644u);
  }
}

TEST_F(AutostartApply, OnMacOsTheLaunchAgentIsWritten) {
  host_.platform = Platform::MacOs;
  ASSERT_TRUE(autostart::apply(true, host_).ok());
  // The expected path is escaped by hand: & becomes &amp; and <co> becomes &lt;co&gt;. The
  // temporary folder's own path goes in as it is, so it must hold no character that XML escapes.
  EXPECT_EQ(read_file(agent_file()),
            plist_for((root_ / "bin/kq menubar &amp; &lt;co&gt;").native()));
  EXPECT_EQ(mode_of(agent_file()), 0644u);
  EXPECT_FALSE(fs::exists(entry_file()));
  ASSERT_TRUE(autostart::apply(false, host_).ok());
  EXPECT_FALSE(fs::exists(agent_file()));
}

TEST_F(AutostartApply, FailuresAreReportedAndLeaveNoItem) {
  struct Case {
    std::string name;
    std::function<void(Host&)> change;
    AutostartError error;
  };
  const fs::path missing = root_ / "bin/gone";
  // The cases also fix the order of the checks. The non-UTF-8 path and the one with a control
  // character name files that do not exist, yet they must report their own error and not the
  // missing program.
  const std::vector<Case> cases = {
      {"no executable",
       [](Host& h) { h.executable = kq_core::Err(std::string("No such file or directory")); },
       {AutostartError::Kind::Executable, "No such file or directory"}},
      {"not UTF-8",
       [this](Host& h) { h.executable = root_ / "bin/\xff\xfe"; },
       {AutostartError::Kind::NotUtf8, {}}},
      {"no home",
       [](Host& h) { h.env.home.reset(); },
       {AutostartError::Kind::LoginItem, "Failed to find home directory"}},
      {"missing program",
       [missing](Host& h) { h.executable = missing; },
       {AutostartError::Kind::LoginItem, "app path doesn't exist: " + missing.native()}},
      {"control character",
       [this](Host& h) { h.executable = root_ / "bin/a\x01"; },
       {AutostartError::Kind::LoginItem, "app path holds a control character"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case changes a fresh copy, so a removed home or a bad path does not carry over into
    // the next one.
    Host host = host_;
    c.change(host);
    auto applied = autostart::apply(true, host);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error(), c.error);
    EXPECT_FALSE(fs::exists(entry_file()));
  }
}

TEST_F(AutostartApply, RelativeProgramIsRefused) {
  const fs::path cwd = fs::current_path();
  // From this folder the relative path does lead to the existing program, so the refusal can only
  // be about its form. The old folder is restored before the assertions, because a failing ASSERT
  // leaves the test at once.
  fs::current_path(root_.path());
  host_.executable = fs::path("bin") / program_.filename();
  auto applied = autostart::apply(true, host_);
  fs::current_path(cwd);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().display(),
            "autostart: app path is not absolute: bin/" + program_.filename().native());
}

TEST_F(AutostartApply, FolderThatCannotBeMadeIsAnError) {
  fs::create_directories(home_ / ".config");
  // A regular file takes the folder's name, so creating the folder fails with the system's text,
  // shown behind the LoginItem prefix.
  std::ofstream(home_ / ".config/autostart") << "a file where the folder belongs";
  auto applied = autostart::apply(true, host_);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().display(), "autostart: Not a directory");
}

TEST(AutostartHost, TheRunningExecutableIsFound) {
  // Asks for the real process, here the test binary. The host is only inspected and not given to
  // apply, so the user's own autostart items stay untouched.
  const Host host = Host::current();
  ASSERT_TRUE(host.executable.ok());
  EXPECT_TRUE(host.executable.value().is_absolute());
  EXPECT_TRUE(fs::exists(host.executable.value()));
}

}  // namespace
