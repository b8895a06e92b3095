/*
 * Checks the logging library from the text of a single line up to the process-wide installation.
 * Events from the log macros reach a pipeline while an override guard is alive; the pipeline
 * filters them, stamps them with a clock and writes them to a descriptor and to a file that
 * changes with the UTC day. The tests replace the clock and standard error, so output can be
 * compared byte for byte. The pipeline refers to both without owning them, so they are declared
 * before it and destroyed after it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <kq_desktop_client/logging.h>
#include <kq_testing/temp_dir.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using kq_desktop_client::logging::Colour;
using kq_desktop_client::logging::Config;
using kq_desktop_client::logging::DailyFile;
using kq_desktop_client::logging::Filter;
using kq_desktop_client::logging::format_line;
using kq_desktop_client::logging::Pipeline;
using kq_log::Level;
using kq_testing::read_file;
using kq_testing::TempDir;

system_clock::time_point at(sys_days day, microseconds since_midnight) {
  return system_clock::time_point(day) + since_midnight;
}

// Prints as 07:05:09.012345; the leading zeros in every part show that the formatter pads them.
const system_clock::time_point kMorning = at(sys_days{2026y / 3 / 1}, 7h + 5min + 9s + 12345us);

// A clock the test moves by hand; readable from any thread.
class ManualClock {
 public:
  explicit ManualClock(system_clock::time_point start) : now_(start.time_since_epoch().count()) {}
  void set(system_clock::time_point t) { now_ = t.time_since_epoch().count(); }
  // The returned function keeps a pointer to this object, so the clock must outlive each pipeline
  // that uses it.
  kq_desktop_client::logging::Clock fn() {
    return [this] { return system_clock::time_point(system_clock::duration(now_.load())); };
  }

 private:
  std::atomic<system_clock::rep> now_;
};

// An output file opened for appending, standing in for standard error.
class OutFile {
 public:
  explicit OutFile(fs::path path) : path_(std::move(path)) {
    // Appending puts each write at the current end of the file, also with several writers. An
    // existing file is not truncated, so text from an earlier use of the path stays.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  // Pipelines and daily files get only the descriptor number, so this object has to outlive them.
  ~OutFile() { ::close(fd_); }
  int fd() const { return fd_; }
  std::string text() const { return read_file(path_); }

 private:
  fs::path path_;
  int fd_;
};

// Splits at newlines. A final newline adds no empty line, so "a\nb" and "a\nb\n" both give two; an
// empty line in the middle is kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> sorted_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // A directory iterator has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LoggingLine, GoldenLinesForEveryFieldForm) {
  // One field of each kind. Text values are quoted, with quotes and backslashes escaped; display
  // values stand bare, even with blanks in them, but a newline in them is still escaped so that an
  // event stays on one line.
  const kq_log::Field fields[] = {
      kq_log::display("path", "/tmp/a b/settings.json"),
      kq_log::text("url", "https://x/\"q\"\\"),
      kq_log::number("status", 404),
      kq_log::flag("from_file", false),
      kq_log::display("error", "bad\nline"),
  };
  kq_log::Event event{Level::Info, "kq_desktop_client::settings", "settings saved", fields};
  EXPECT_EQ(format_line(event, kMorning, Colour::Plain),
            "2026-03-01T07:05:09.012345Z  INFO kq_desktop_client::settings: settings saved "
            "path=/tmp/a b/settings.json url=\"https://x/\\\"q\\\"\\\\\" status=404 "
            "from_file=false error=bad\\nline\n");

  // The same text with escape sequences around its parts: dim for the time, the target and the
  // punctuation, italic for field names, green for INFO. Values and message stay uncoloured.
  EXPECT_EQ(format_line(event, kMorning, Colour::Ansi),
            "\x1b[2m2026-03-01T07:05:09.012345Z\x1b[0m \x1b[32m INFO\x1b[0m "
            "\x1b[2mkq_desktop_client::settings\x1b[0m\x1b[2m:\x1b[0m settings saved "
            "\x1b[3mpath\x1b[0m\x1b[2m=\x1b[0m/tmp/a b/settings.json "
            "\x1b[3murl\x1b[0m\x1b[2m=\x1b[0m\"https://x/\\\"q\\\"\\\\\" "
            "\x1b[3mstatus\x1b[0m\x1b[2m=\x1b[0m404 "
            "\x1b[3mfrom_file\x1b[0m\x1b[2m=\x1b[0mfalse "
            "\x1b[3merror\x1b[0m\x1b[2m=\x1b[0mbad\\nline\n");
}

TEST(LoggingLine, LevelsAreRightAlignedAndColoured) {
  struct Case {
    Level level;
    const char* plain;
    const char* colour;
  };
  // Names are padded on the left to five characters, and in the coloured form the padding lies
  // inside the colour.
  const Case cases[] = {
      {Level::Trace, "TRACE", "\x1b[35m"}, {Level::Debug, "DEBUG", "\x1b[34m"},
      {Level::Info, " INFO", "\x1b[32m"},  {Level::Warn, " WARN", "\x1b[33m"},
      {Level::Error, "ERROR", "\x1b[31m"},
  };
  // Whole seconds still get six fractional digits; midnight is 00:00:00.
  auto time = at(sys_days{2027y / 12 / 31}, 0us);
  for (const Case& c : cases) {
    kq_log::Event event{c.level, "t", "m\x1b[31m", {}};
    EXPECT_EQ(format_line(event, time, Colour::Plain),
              std::string("2027-12-31T00:00:00.000000Z ") + c.plain + " t: m\\u{1b}[31m\n");
    EXPECT_NE(format_line(event, time, Colour::Ansi).find(std::string(c.colour) + c.plain),
              std::string::npos);
  }
}

TEST(LoggingFilter, DirectivesTable) {
  struct Case {
    std::optional<std::string> value;
    Level level;
    const char* target;
    bool passes;
  };
  // A case that passes at info next to one that fails at debug pins the level down to exactly
  // info. With "info,kq_core=trace,kq_core::booking=off" the target kq_core::booking matches both
  // named prefixes, and the longer one switches it off. Putting the directives in another order
  // changes nothing.
  const Case cases[] = {
      // Unset, empty, blank and not UTF-8: "info".
      {std::nullopt, Level::Info, "kq_core::booking", true},
      {std::nullopt, Level::Debug, "kq_core::booking", false},
      {"", Level::Info, "a", true},
      {"", Level::Debug, "a", false},
      {" , ", Level::Debug, "a", false},
      {"debug\xff", Level::Debug, "a", false},
      {"\xff", Level::Warn, "a", true},
      // A bare level applies to every target, in any letter case.
      {"debug", Level::Debug, "kq_menubar::poll", true},
      {"debug", Level::Trace, "kq_menubar::poll", false},
      {"WARN", Level::Info, "x", false},
      {"WARN", Level::Warn, "x", true},
      {"off", Level::Error, "x", false},
      // Targets match by prefix; the longest matching prefix decides.
      {"kq_core=debug", Level::Debug, "kq_core::booking", true},
      {"kq_core=debug", Level::Error, "kq_menubar::poll", false},
      {"info,kq_core=trace,kq_core::booking=off", Level::Trace, "kq_core::url", true},
      {"info,kq_core=trace,kq_core::booking=off", Level::Error, "kq_core::booking", false},
      {"info,kq_core=trace,kq_core::booking=off", Level::Debug, "kq_menubar", false},
      {"kq_core::booking=off,info,kq_core=trace", Level::Trace, "kq_core::url", true},
      {"error , kq_menubar::poll=Debug", Level::Debug, "kq_menubar::poll", true},
      {"kq_menubar", Level::Trace, "kq_menubar::poll", true},
      // Any malformed directive discards the whole value: "info".
      {"debug,kq_core=loud", Level::Debug, "kq_core", false},
      {"debug,kq_core=loud", Level::Info, "kq_core", true},
      {"trace,=debug", Level::Trace, "a", false},
      {"trace,a b=debug", Level::Trace, "a", false},
      {"trace,a=debug=info", Level::Trace, "a", false},
      {"trace,kq_core=", Level::Info, "a", true},
  };
  for (const Case& c : cases) {
    Filter filter = Filter::parse(c.value);
    EXPECT_EQ(filter.enabled(c.level, c.target), c.passes)
        << "value '" << c.value.value_or("<unset>") << "' level " << kq_log::level_name(c.level)
        << " target " << c.target;
  }
}

TEST(LoggingFilter, MaxLevelIsTheMostVerboseAdmitted) {
  EXPECT_EQ(Filter::parse(std::nullopt).max_level(), Level::Info);
  // The highest level over all directives, not only the bare one: debug for kq_core outweighs warn
  // for the rest.
  EXPECT_EQ(Filter::parse("warn,kq_core=debug").max_level(), Level::Debug);
  // A target that is off does not lower the result, so error remains.
  EXPECT_EQ(Filter::parse("error,kq_core=off").max_level(), Level::Error);
  // A target without a level admits everything down to trace.
  EXPECT_EQ(Filter::parse("kq_core").max_level(), Level::Trace);
}

TEST(LoggingConfig, ReadsFilterAndNoColorFromTheEnvironment) {
  struct Case {
    const char* no_color;  // nullptr: unset
    Colour colour;
  };
  // An empty NO_COLOR counts as not set; only a value switches the colours off.
  const Case cases[] = {{nullptr, Colour::Ansi}, {"", Colour::Ansi}, {"1", Colour::Plain}};
  ::setenv("KQ_MENUBAR_LOG", "kq_core=debug", 1);
  for (const Case& c : cases) {
    if (c.no_color)
      ::setenv("NO_COLOR", c.no_color, 1);
    else
      ::unsetenv("NO_COLOR");
    // The environment is read during this call, so the variables have to be set before it.
    Config config = Config::from_process();
    EXPECT_EQ(config.colour, c.colour);
    EXPECT_EQ(config.filter, "kq_core=debug");
    EXPECT_EQ(config.stderr_fd, 2);
  }
  ::unsetenv("KQ_MENUBAR_LOG");
  ::unsetenv("NO_COLOR");
  // An unset variable is passed on as no value, which the filter then reads as "info".
  EXPECT_EQ(Config::from_process().filter, std::nullopt);
}

TEST(LoggingPipeline, FilteredEventsReachBothOutputsAndTheFileHasNoColour) {
  TempDir tmp;
  OutFile err(tmp / "stderr");
  ManualClock clock(kMorning);
  // The time given here picks the first file's name, and the descriptor receives the file's own
  // complaints, such as a failed change of day.
  auto file = DailyFile::open(tmp / "logs", kMorning, err.fd());
  ASSERT_TRUE(file.ok()) << file.error();
  Pipeline pipeline(Filter::parse("info,kq_core=debug"), err.fd(), Colour::Ansi, std::move(*file),
                    clock.fn());
  {
    // The macros write to this pipeline only while the guard lives. The first event passes because
    // kq_core covers kq_core::url at debug; the second falls under the general info and is
    // dropped.
    kq_log::ScopedOverride guard(pipeline);
    KQ_LOG_DEBUG("kq_core::url", "parsed", kq_log::text("url", "https://a"));
    KQ_LOG_DEBUG("kq_menubar::poll", "hidden");
    KQ_LOG_INFO("kq_desktop_client::settings", "settings saved",
                kq_log::display("path", "/x/settings.json"));
  }
  // Exact text, so a single colour sequence in the file would fail here although the pipeline
  // colours its other output.
  EXPECT_EQ(read_file(tmp / "logs/menubar.2026-03-01.log"),
            "2026-03-01T07:05:09.012345Z DEBUG kq_core::url: parsed url=\"https://a\"\n"
            "2026-03-01T07:05:09.012345Z  INFO kq_desktop_client::settings: settings saved "
            "path=/x/settings.json\n");
  auto err_lines = lines_of(err.text());
  ASSERT_EQ(err_lines.size(), 2u);
  EXPECT_NE(err_lines[0].find("\x1b[34mDEBUG"), std::string::npos);
  EXPECT_NE(err_lines[1].find("settings saved"), std::string::npos);
}

TEST(LoggingPipeline, ReportsTheFileFolderFirstAndCreatesIt) {
  TempDir tmp;
  OutFile err(tmp / "stderr");
  ManualClock clock(kMorning);
  // Two levels that do not exist yet, so the set-up has to create the parents as well.
  fs::path dir = tmp / "state/app.hourvane.menubar";
  auto setup = kq_desktop_client::logging::build(
      Config{std::nullopt, Colour::Plain, dir, clock.fn(), err.fd()});
  ASSERT_TRUE(setup.pipeline->has_file());
  // Has to be in place before the report, whose line is expected in this pipeline's outputs.
  kq_log::ScopedOverride guard(*setup.pipeline);
  kq_desktop_client::logging::report(setup);
  std::string expected =
      "2026-03-01T07:05:09.012345Z  INFO kq_desktop_client::logging: "
      "logging to a file as well dir=\"" +
      dir.string() + "\"\n";
  EXPECT_EQ(read_file(dir / "menubar.2026-03-01.log"), expected);
  EXPECT_EQ(err.text(), expected);
}

TEST(LoggingPipeline, UnusableFolderLogsToStderrOnlyWithTheReason) {
  TempDir tmp;
  kq_testing::write_file(tmp / "plain-file", "x");
  // A folder with the very name the log file would get, so opening the file fails although its
  // parent folder is usable.
  fs::create_directories(tmp / "taken/menubar.2026-03-01.log");
  struct Case {
    std::optional<fs::path> dir;
    std::string error;
  };
  // Three different steps fail: there is no folder to use, the folder cannot be created below a
  // regular file, and the file cannot be opened.
  const Case cases[] = {
      {std::nullopt, "no home directory"},
      {tmp / "plain-file/logs", "failed to create log directory: Not a directory"},
      {tmp / "taken", "failed to create log file: Is a directory"},
  };
  for (const Case& c : cases) {
    OutFile err(tmp / "stderr");
    ManualClock clock(kMorning);
    auto setup = kq_desktop_client::logging::build(
        Config{"info", Colour::Plain, c.dir, clock.fn(), err.fd()});
    EXPECT_FALSE(setup.pipeline->has_file());
    {
      kq_log::ScopedOverride guard(*setup.pipeline);
      kq_desktop_client::logging::report(setup);
    }
    EXPECT_EQ(err.text(),
              "2026-03-01T07:05:09.012345Z  WARN kq_desktop_client::logging: "
              "logging to stderr only error=" +
                  c.error + "\n");
    // The next case opens the same path for appending, so without this its text would follow the
    // line from this case.
    fs::remove(tmp / "stderr");
  }
}

TEST(LoggingFile, ContinuesInTheNewDayFileAfterMidnightUtc) {
  TempDir tmp;
  OutFile err(tmp / "stderr");
  // One microsecond before midnight, the last moment that still belongs to the file of 1 March.
  ManualClock clock(at(sys_days{2026y / 3 / 1}, 23h + 59min + 59s + 999999us));
  auto file = DailyFile::open(tmp.path(), clock.fn()(), err.fd());
  ASSERT_TRUE(file.ok());
  Pipeline pipeline(Filter(), err.fd(), Colour::Plain, std::move(*file), clock.fn());
  kq_log::ScopedOverride guard(pipeline);
  KQ_LOG_INFO("t", "before");
  // Exactly midnight is already the new day, so the next line opens the second file.
  clock.set(at(sys_days{2026y / 3 / 2}, 0us));
  KQ_LOG_INFO("t", "after");
  // A clock that steps back stays with the newer file.
  clock.set(at(sys_days{2026y / 3 / 1}, 23h));
  KQ_LOG_INFO("t", "stepped back");
  EXPECT_EQ(read_file(tmp / "menubar.2026-03-01.log"),
            "2026-03-01T23:59:59.999999Z  INFO t: before\n");
  // The line written after the clock stepped back keeps its own time, 23:00 on 1 March, but goes
  // to the file of 2 March. Changes of file only move forward.
  EXPECT_EQ(read_file(tmp / "menubar.2026-03-02.log"),
            "2026-03-02T00:00:00.000000Z  INFO t: after\n"
            "2026-03-01T23:00:00.000000Z  INFO t: stepped back\n");
}

TEST(LoggingFile, FailedRotationKeepsThePreviousFileAndSaysSo) {
  TempDir tmp;
  OutFile err(tmp / "diag");
  fs::path dir = tmp / "logs";
  auto file = DailyFile::open(dir, kMorning, err.fd());
  ASSERT_TRUE(file.ok());
  // Created after the first file was opened, so only the change to 2 March fails. The second and
  // third write both fall on that day, at 07:05 and 08:05.
  fs::create_directories(dir / "menubar.2026-03-02.log");
  (*file)->write("one\n", kMorning);
  (*file)->write("two\n", kMorning + 24h);
  (*file)->write("three\n", kMorning + 25h);
  // No line is lost when the change fails; all of them go on into the file that is open.
  EXPECT_EQ(read_file(dir / "menubar.2026-03-01.log"), "one\ntwo\nthree\n");
  // One message for the day, not one per line.
  EXPECT_EQ(err.text(),
            "Couldn't create writer for logs: failed to create log file: "
            "Is a directory\n");
}

TEST(LoggingFile, RunsOnEightDaysLeaveSevenFiles) {
  TempDir tmp;
  OutFile err(tmp / "diag");
  fs::path dir = tmp / "logs";
  // Matches the name pattern but is a folder, so pruning must neither count nor remove it. The
  // text file beside it does not match at all.
  fs::create_directories(dir / "menubar.folder.log");
  kq_testing::write_file(dir / "notes.txt", "kept");
  for (int day = 1; day <= 8; ++day) {
    auto time = at(sys_days{2026y / 3 / day}, 9h);
    // Each pass closes its file at the end of the loop body, like a separate run of the program.
    // On day 8 seven files are there already, so the one of day 1 goes.
    auto file = DailyFile::open(dir, time, err.fd());
    ASSERT_TRUE(file.ok());
    (*file)->write("run\n", time);
  }
  EXPECT_EQ(sorted_names(dir),
            (std::vector<std::string>{
                "menubar.2026-03-02.log", "menubar.2026-03-03.log", "menubar.2026-03-04.log",
                "menubar.2026-03-05.log", "menubar.2026-03-06.log", "menubar.2026-03-07.log",
                "menubar.2026-03-08.log", "menubar.folder.log", "notes.txt"}));
  EXPECT_EQ(err.text(), "");
}

TEST(LoggingFile, PruningRemovesTheOldestUntilSevenRemainWithTheNewFile) {
  TempDir tmp;
  OutFile err(tmp / "diag");
  // Ten files written oldest first; "menubar-old.log" also counts (prefix and suffix match).
  std::vector<std::string> created = {"menubar-old.log"};
  for (int day = 1; day <= 9; ++day)
    created.push_back(kq_desktop_client::logging::file_name(at(sys_days{2026y / 1 / day}, 0us)));
  // "menubar-old.log" is the oldest by time of writing and also the first by name, since '-' sorts
  // before '.'.
  for (const auto& name : created) kq_testing::write_file(tmp / name, "x\n");
  // Opening adds an eleventh file and prunes to seven with it: the old one and 1 to 3 January go,
  // and 4 to 9 January stay.
  auto file = DailyFile::open(tmp.path(), kMorning, err.fd());
  ASSERT_TRUE(file.ok());
  auto names = sorted_names(tmp.path());
  // The diagnostics file lies in the same folder here and is no log file, so it is left out of the
  // comparison.
  names.erase(std::remove(names.begin(), names.end(), "diag"), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"menubar.2026-01-04.log", "menubar.2026-01-05.log",
                                             "menubar.2026-01-06.log", "menubar.2026-01-07.log",
                                             "menubar.2026-01-08.log", "menubar.2026-01-09.log",
                                             "menubar.2026-03-01.log"}));
}

TEST(LoggingPipeline, ManyThreadsWriteWholeLinesOnly) {
  TempDir tmp;
  OutFile err(tmp / "stderr");
  ManualClock clock(kMorning);
  auto file = DailyFile::open(tmp / "logs", kMorning, err.fd());
  ASSERT_TRUE(file.ok());
  Pipeline pipeline(Filter(), err.fd(), Colour::Ansi, std::move(*file), clock.fn());
  constexpr int kThreads = 8;
  constexpr int kEach = 400;
  // Makes every line longer than 300 characters, so that a line written in several pieces would
  // very likely show another thread's text in between.
  const std::string padding(300, 'p');
  {
    kq_log::ScopedOverride guard(pipeline);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value, because the loop variable changes while the
      // threads run; everything else outlives the join.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          KQ_LOG_INFO("kq_test::threads", "event", kq_log::number("thread", t),
                      kq_log::number("i", i), kq_log::display("pad", padding));
        }
      });
    }
    // Joined while the override is still in force, so no thread logs after the guard is gone.
    for (auto& thread : threads) thread.join();
  }
  // "<head>thread=<0-7> i=<digits><middle>" followed by the whole padding, nothing else.
  auto whole = [&](const std::string& line, std::string_view head, std::string_view sep,
                   std::string_view middle) {
    // The length check covers the head, one digit and the separator, so the accesses that follow
    // stay inside the line.
    if (!line.starts_with(head) || line.size() < head.size() + 1 + sep.size()) return false;
    size_t pos = head.size();
    if (line[pos] < '0' || line[pos] > '7' || line.compare(pos + 1, sep.size(), sep) != 0) {
      return false;
    }
    pos += 1 + sep.size();
    size_t digits = pos;
    while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))) ++pos;
    // At least one digit is needed, and the rest must equal the expected tail exactly. Two lines
    // run together, or a piece of another one, therefore fail.
    return pos > digits && line.substr(pos) == std::string(middle) + padding;
  };
  auto file_lines = lines_of(read_file(tmp / "logs/menubar.2026-03-01.log"));
  // 8 threads with 400 events each make 3200 lines; the count finds lost or split lines, the check
  // below mixed ones.
  ASSERT_EQ(file_lines.size(), size_t{kThreads * kEach});
  for (const auto& line : file_lines) {
    ASSERT_TRUE(whole(
        line, "2026-03-01T07:05:09.012345Z  INFO kq_test::threads: event thread=", " i=", " pad="))
        << line;
  }
  auto err_lines = lines_of(err.text());
  ASSERT_EQ(err_lines.size(), size_t{kThreads * kEach});
  for (const auto& line : err_lines) {
    ASSERT_TRUE(whole(line,
                      "\x1b[2m2026-03-01T07:05:09.012345Z\x1b[0m \x1b[32m INFO\x1b[0m "
                      "\x1b[2mkq_test::threads\x1b[0m\x1b[2m:\x1b[0m event "
                      "\x1b[3mthread\x1b[0m\x1b[2m=\x1b[0m",
                      " \x1b[3mi\x1b[0m\x1b[2m=\x1b[0m", " \x1b[3mpad\x1b[0m\x1b[2m=\x1b[0m"))
        << line;
  }
}

// The real installation is process-wide and happens once, so it runs in a child process.
TEST(LoggingInit, FirstSetUpReportsAndASecondChangesNothing) {
  TempDir tmp;
  fs::path err_path = tmp / "stderr";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child ends with _exit, so it neither goes on with the parent's remaining tests nor runs
  // its exit handlers. Its result travels in the exit status: 0 only if the first call succeeded
  // and the second was refused.
  if (child == 0) {
    int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    auto clock = [] { return kMorning; };
    bool first =
        kq_desktop_client::logging::init(Config{"debug", Colour::Plain, tmp / "one", clock, fd});
    bool second =
        kq_desktop_client::logging::init(Config{"trace", Colour::Plain, tmp / "two", clock, fd});
    KQ_LOG_DEBUG("kq_test", "after");
    // Would appear if the second call had replaced the filter, as "trace" admits it and "debug"
    // does not.
    KQ_LOG_TRACE("kq_test", "filtered by the first set-up");
    ::_exit(first && !second ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string expected =
      "2026-03-01T07:05:09.012345Z  INFO kq_desktop_client::logging: logging to a file as well "
      "dir=\"" +
      (tmp / "one").string() +
      "\"\n"
      "2026-03-01T07:05:09.012345Z DEBUG kq_test: after\n";
  // Both outputs are plain here, so one text serves for the two. It holds a single report line,
  // which shows that the refused second call wrote nothing.
  EXPECT_EQ(read_file(err_path), expected);
  EXPECT_EQ(read_file(tmp / "one/menubar.2026-03-01.log"), expected);
  // The refused call must not leave its folder behind either.
  EXPECT_FALSE(fs::exists(tmp / "two"));
}

}  // namespace
