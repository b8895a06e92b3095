/*
 * Covers the settings values and the store that keeps them in settings.json. The first tests work
 * on values alone: base URL, validation, the exact file text and the error messages. The store
 * tests then load and save real files in temporary folders, including broken, unreadable and
 * blocked ones. The last tests put saving under stress, with two threads on one folder and with
 * child processes killed in mid-save. They rely on a save writing settings.json.tmp first and
 * replacing settings.json only afterwards.
 */
#include <gtest/gtest.h>
#include <kq_desktop_client/settings.h>
#include <kq_log/capture.h>
#include <kq_testing/temp_dir.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>

namespace {

namespace fs = std::filesystem;
using kq_desktop_client::paths::Environment;
using kq_desktop_client::paths::Platform;
using kq_desktop_client::settings::PanelMode;
using kq_desktop_client::settings::Settings;
using kq_desktop_client::settings::SettingsError;
using kq_desktop_client::settings::SettingsStore;
using kq_desktop_client::settings::Theme;
using kq_testing::read_file;
using kq_testing::TempDir;
using kq_testing::write_file;

// Dereferences the result without a check, so it suits only calls that give a folder; then no
// platform default has to be found.
SettingsStore store_in(const fs::path& dir) {
  return *SettingsStore::create(dir);
}

TEST(Settings, DefaultsAndBaseUrl) {
  Settings defaults;
  EXPECT_EQ(defaults.service_url, "https://time.hourvane.app");
  EXPECT_EQ(defaults.poll_seconds, 30u);
  EXPECT_EQ(defaults.panel_mode, PanelMode::Both);
  EXPECT_EQ(defaults.theme, Theme::Auto);
  EXPECT_FALSE(defaults.autostart);
  Settings s;
  // The no-break space U+00A0 is trimmed like the ASCII blanks and the newline, and all three
  // trailing slashes go. The case of scheme and host stays as typed.
  s.service_url = " \u00a0HTTPS://Time.Example.com/api/// \n";
  EXPECT_EQ(s.base_url(), "HTTPS://Time.Example.com/api");
  EXPECT_TRUE(s.validate().ok());
}

TEST(Settings, ValidationTable) {
  // No expected error means the settings are valid. Both poll limits are inclusive: 10 and 600
  // pass, 9 and 601 fail.
  struct Case {
    std::string url;
    uint32_t poll;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"https://time.example.com", 10, std::nullopt},
      {"http://127.0.0.1:8080/", 600, std::nullopt},
      {"  HTTPS://time.example.com//  ", 30, std::nullopt},
      {"ftp://time.example.com", 30,
       "service URL 'ftp://time.example.com' is not an absolute "
       "http(s) URL"},
      {"mailto:a@b.c", 30, "service URL 'mailto:a@b.c' is not an absolute http(s) URL"},
      {"http://", 30, "service URL 'http://' is not an absolute http(s) URL"},
      {" timeserver ", 30, "service URL ' timeserver ' is not an absolute http(s) URL"},
      {"", 30, "service URL '' is not an absolute http(s) URL"},
      {"https://time.example.com", 9, "poll interval 9 s is outside 10\u2013600 s"},
      {"https://time.example.com", 601, "poll interval 601 s is outside 10\u2013600 s"},
      {"https://time.example.com", 0, "poll interval 0 s is outside 10\u2013600 s"},
      // The URL is checked first.
      {"nope", 5, "service URL 'nope' is not an absolute http(s) URL"},
  };
  for (const Case& c : cases) {
    Settings s;
    s.service_url = c.url;
    s.poll_seconds = c.poll;
    auto valid = s.validate();
    if (c.error) {
      ASSERT_FALSE(valid.ok()) << c.url;
      // The message quotes the URL as it was typed, blanks included, not the trimmed form.
      EXPECT_EQ(valid.error().display(), *c.error);
    } else {
      EXPECT_TRUE(valid.ok()) << c.url << ": " << valid.error();
    }
  }
}

TEST(Settings, FileLayoutIsExact) {
  Settings s;
  s.service_url = " https://a.example/x\"y\\z\t\x1b\x7f/ä// ";
  s.poll_seconds = 45;
  s.panel_mode = PanelMode::WorkingTime;
  s.theme = Theme::Dark;
  s.autostart = true;
  // Key order, the two-space indent and the missing newline after the closing brace are all part
  // of the expected text.
  EXPECT_EQ(kq_desktop_client::settings::file_text(s),
            "{\n"
            "  \"serviceUrl\": \" https://a.example/x\\\"y\\\\z\\t\\u001b\x7f/ä// \",\n"
            "  \"pollSeconds\": 45,\n"
            "  \"panelMode\": \"working_time\",\n"
            "  \"theme\": \"dark\",\n"
            "  \"autostart\": true\n"
            "}");
  EXPECT_EQ(kq_desktop_client::settings::file_text(Settings{}),
            "{\n  \"serviceUrl\": \"https://time.hourvane.app\",\n  \"pollSeconds\": 30,\n"
            "  \"panelMode\": \"both\",\n  \"theme\": \"auto\",\n  \"autostart\": false\n}");
}

TEST(Settings, DiagnosticForm) {
  Settings s;
  s.service_url = "https://a/\"b\"";
  s.panel_mode = PanelMode::Ticket;
  s.theme = Theme::Light;
  // This form uses the field and enumerator names of the code, so Ticket appears here where the
  // file would say ticket.
  EXPECT_EQ(
      kq_desktop_client::settings::debug_string(s),
      "Settings { service_url: \"https://a/\\\"b\\\"\", poll_seconds: 30, panel_mode: Ticket, "
      "theme: Light, autostart: false }");
}

TEST(Settings, UserMessages) {
  SettingsError url = SettingsError::InvalidUrl{"x y"};
  SettingsError poll = SettingsError::PollOutOfRange{5};
  SettingsError io = SettingsError::Io{"/s.json", "Permission denied"};
  EXPECT_EQ(url.user_message(kq_i18n::Lang::En), "Invalid service URL \u201cx y\u201d");
  EXPECT_EQ(url.user_message(kq_i18n::Lang::De), "Ung\u00fcltige Dienst-URL \u201ex y\u201c");
  // Looks only for the number with its unit, which leaves the rest of the German wording free to
  // change.
  EXPECT_NE(poll.user_message(kq_i18n::Lang::De).find("5 s"), std::string::npos);
  // The I/O message reads the same when German is asked for, because it passes the system's error
  // text through.
  EXPECT_EQ(io.user_message(kq_i18n::Lang::De), "cannot access /s.json: Permission denied");
  EXPECT_EQ(SettingsError(SettingsError::NoConfigDir{}).display(),
            "no platform config directory (set --config-dir)");
}

TEST(SettingsStore, WhereTheFileLies) {
  EXPECT_EQ(store_in("rel/dir").path(), "rel/dir/settings.json");
  EXPECT_EQ(store_in("rel/dir").dir(), "rel/dir");
  // An empty folder name means the current directory: the file path gets no leading slash, which
  // would point at the root, and dir() gives a dot that directory calls can use.
  EXPECT_EQ(store_in("").path(), "settings.json");
  EXPECT_EQ(store_in("").dir(), ".");
  // Without a given folder the store takes the platform's config folder, computed from the
  // environment passed in.
  auto linux_store = SettingsStore::create(std::nullopt, Platform::Linux, {"/home/u", "", ""});
  EXPECT_EQ(linux_store->path(), "/home/u/.config/app.hourvane.menubar/settings.json");
  auto mac_store = SettingsStore::create(std::nullopt, Platform::MacOs, {"/Users/u", "", ""});
  EXPECT_EQ(mac_store->path(),
            "/Users/u/Library/Application Support/app.hourvane.menubar/settings.json");
  for (Platform platform : {Platform::Linux, Platform::MacOs}) {
    // With neither a home nor an XDG base there is nothing to build a path from, so creation fails
    // instead of falling back to the current directory.
    auto none = SettingsStore::create(std::nullopt, platform, Environment{std::nullopt, "", ""});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), SettingsError(SettingsError::NoConfigDir{}));
  }
}

TEST(SettingsStore, MissingFileGivesDefaults) {
  TempDir tmp;
  auto loaded = store_in(tmp / "absent").load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->settings, Settings{});
  // The flag is what tells defaults for want of a file from a file that happens to hold the
  // default values.
  EXPECT_FALSE(loaded->from_file);
  // Loading only reads; the folder is first made by a save.
  EXPECT_FALSE(fs::exists(tmp / "absent"));
}

TEST(SettingsStore, LoadTable) {
  TempDir tmp;
  SettingsStore store = store_in(tmp.path());
  // Parse errors name the file, and its folder differs from run to run, so the expected texts are
  // built from the actual path.
  const std::string p = store.path().string();
  Settings array_form;
  array_form.service_url = "https://x.example";
  array_form.poll_seconds = 60;
  array_form.panel_mode = PanelMode::Ticket;
  array_form.theme = Theme::Dark;
  array_form.autostart = true;
  Settings partial_array;
  partial_array.service_url = "https://x.example";
  partial_array.poll_seconds = 60;
  Settings spaced;
  spaced.service_url = "  https://x.example//  ";
  // A case without settings must fail with the given error. Parse errors carry the file path and a
  // position, whereas a document that parses but breaks a limit gives the plain validation
  // message: -1 is refused by the parser, 5 by the range check.
  struct Case {
    std::string document;
    std::optional<Settings> settings;
    std::string error;
  };
  // Missing keys keep their defaults and unknown ones are skipped. An array fills the fields by
  // position, in file order, and may stop early. Columns count from 1 and mostly point at the end
  // of the offending value: in the theme case the key ends at column 8 and the value "Dark" covers
  // 11 to 16, hence column 16. The number 4294967296 is 2^32, one more than a u32 can hold.
  const Case cases[] = {
      {"{}", Settings{}, ""},
      {" [] \n", Settings{}, ""},
      {"{\"version\": {\"a\": [1, 2]}, \"pollSeconds\": 30}", Settings{}, ""},
      {"[\"https://x.example\", 60, \"ticket\", \"dark\", true]", array_form, ""},
      {"[\"https://x.example\", 60]", partial_array, ""},
      {"{\"serviceUrl\": \"  https://x.example//  \"}", spaced, ""},
      {"{\"pollSeconds\": 5}", std::nullopt, "poll interval 5 s is outside 10\u2013600 s"},
      {"{\"pollSeconds\": 9}", std::nullopt, "poll interval 9 s is outside 10\u2013600 s"},
      {"{\"pollSeconds\": 601}", std::nullopt, "poll interval 601 s is outside 10\u2013600 s"},
      {"{\"serviceUrl\": \"ftp://x\", \"pollSeconds\": 5}", std::nullopt,
       "service URL 'ftp://x' is not an absolute http(s) URL"},
      {"{\"theme\": \"Dark\"}", std::nullopt,
       "invalid settings in " + p +
           ": unknown variant `Dark`, expected one of `auto`, `light`, `dark` at line 1 column 16"},
      {"{\"panelMode\": \"all\"}", std::nullopt,
       "invalid settings in " + p +
           ": unknown variant `all`, expected one of `working_time`, `ticket`, `both` at line 1 "
           "column 19"},
      {"{\"theme\": \"dark\",\n \"theme\": \"light\"}", std::nullopt,
       "invalid settings in " + p + ": duplicate field `theme` at line 2 column 9"},
      {"{\"pollSeconds\": -1}", std::nullopt,
       "invalid settings in " + p +
           ": invalid value: integer `-1`, expected u32 at line 1 "
           "column 18"},
      {"{\"pollSeconds\": 30.0}", std::nullopt,
       "invalid settings in " + p +
           ": invalid type: floating point `30.0`, expected u32 at "
           "line 1 column 20"},
      {"{\"pollSeconds\": 4294967296}", std::nullopt,
       "invalid settings in " + p +
           ": invalid value: integer `4294967296`, expected u32 at "
           "line 1 column 26"},
      {"{\"serviceUrl\": null}", std::nullopt,
       "invalid settings in " + p + ": invalid type: null, expected a string at line 1 column 19"},
      {"{\"autostart\": \"yes\"}", std::nullopt,
       "invalid settings in " + p +
           ": invalid type: string \"yes\", expected a boolean at line "
           "1 column 19"},
      {"[\"https://x.example\", 60, \"ticket\", \"dark\", true, 1]", std::nullopt,
       "invalid settings in " + p + ": trailing characters at line 1 column 50"},
      {"\"https://x.example\"", std::nullopt,
       "invalid settings in " + p +
           ": invalid type: string \"https://x.example\", expected "
           "struct Settings at line 1 column 19"},
      {"{} {}", std::nullopt,
       "invalid settings in " + p +
           ": trailing characters at line 1 "
           "column 4"},
      {"", std::nullopt,
       "invalid settings in " + p +
           ": EOF while parsing a value at line 1 "
           "column 0"},
  };
  for (const Case& c : cases) {
    write_file(store.path(), c.document);
    auto loaded = store.load();
    if (c.settings) {
      ASSERT_TRUE(loaded.ok()) << c.document << ": " << loaded.error();
      EXPECT_EQ(loaded->settings, *c.settings) << c.document;
      EXPECT_TRUE(loaded->from_file);
    } else {
      ASSERT_FALSE(loaded.ok()) << c.document;
      // The whole text is compared, so a change in the parser's wording or in its column counting
      // shows up here.
      EXPECT_EQ(loaded.error().display(), c.error) << c.document;
    }
  }
}

TEST(SettingsStore, UnreadableFilesAreIoErrors) {
  TempDir tmp;
  SettingsStore store = store_in(tmp.path());
  // The byte 0xff cannot occur in UTF-8. The file is refused as unreadable before its JSON is
  // judged, so the message has no line or column.
  write_file(store.path(), "{\"serviceUrl\": \"https://x\xff\"}");
  auto not_utf8 = store.load();
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.error().display(),
            "cannot access " + store.path().string() + ": stream did not contain valid UTF-8");
  // The file has to go first, because a folder cannot be created under a name that a regular file
  // holds.
  fs::remove(store.path());
  fs::create_directories(store.path());
  auto directory = store.load();
  ASSERT_FALSE(directory.ok());
  // Something that exists but cannot be read must not pass for a missing file, or the user would
  // silently get defaults.
  EXPECT_EQ(directory.error(), SettingsError(SettingsError::Io{store.path(), "Is a directory"}));
}

TEST(SettingsStore, SaveWritesTheLayoutAndDropsUnknownKeys) {
  TempDir tmp;
  // Neither a nor a/b exists yet, so the save has to create the whole chain of folders.
  SettingsStore store = store_in(tmp / "a/b");
  kq_log::Capture capture;
  Settings s;
  s.service_url = " https://x.example// ";
  s.poll_seconds = 120;
  ASSERT_TRUE(store.save(s).ok());
  EXPECT_EQ(read_file(store.path()), kq_desktop_client::settings::file_text(s));
  // The capture is read before any load, so it shows that a successful save logs exactly one line.
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"INFO kq_desktop_client::settings: "
                                                      "settings saved path=" +
                                                      store.path().string()});
  // Only the file remains beside it, and the URL comes back with its blanks and slashes.
  EXPECT_EQ(std::distance(fs::directory_iterator(store.dir()), fs::directory_iterator()), 1);
  EXPECT_EQ(store.load()->settings, s);

  // The unknown key does no harm on load, but Settings has no place for it, so the next save
  // writes the file without it.
  write_file(store.path(), "{\"version\": 2, \"autostart\": true}");
  Settings loaded = store.load()->settings;
  ASSERT_TRUE(store.save(loaded).ok());
  EXPECT_EQ(read_file(store.path()).find("version"), std::string::npos);
}

TEST(SettingsStore, InvalidSettingsWriteNothing) {
  TempDir tmp;
  SettingsStore store = store_in(tmp / "new");
  kq_log::Capture capture;
  Settings s;
  s.poll_seconds = 5;
  auto saved = store.save(s);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), SettingsError(SettingsError::PollOutOfRange{5}));
  // Validation comes before any work on disk: not even the folder is created, and nothing is
  // logged.
  EXPECT_FALSE(fs::exists(tmp / "new"));
  EXPECT_TRUE(capture.lines().empty());
}

TEST(SettingsStore, FailedSaveNamesTheFileAndKeepsTheOldOne) {
  TempDir tmp;
  // A regular file stands where a parent folder is needed. The error still names the settings file
  // the caller wanted to write, not the parent that caused the trouble.
  write_file(tmp / "blocker", "not a folder");
  auto blocked = store_in(tmp / "blocker/sub").save(Settings{});
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().display(),
            "cannot access " + (tmp / "blocker/sub/settings.json").string() + ": Not a directory");

  SettingsStore store = store_in(tmp.path());
  write_file(store.path(), "{\"pollSeconds\": 60}");
  // The folder x inside keeps the blocking folder from being empty, so a plain unlink or rmdir
  // could not clear it away.
  fs::create_directories(tmp / "settings.json.tmp/x");  // the temporary file cannot be made
  auto failed = store.save(Settings{});
  ASSERT_FALSE(failed.ok());
  // The next line dereferences this pointer, so the test must end here if the error is of another
  // kind.
  ASSERT_NE(failed.error().as<SettingsError::Io>(), nullptr);
  // The file the save failed on: the temporary one.
  EXPECT_EQ(failed.error().as<SettingsError::Io>()->path, tmp / "settings.json.tmp");
  // The failure came before the replacing step, so the earlier content is intact byte for byte.
  EXPECT_EQ(read_file(store.path()), "{\"pollSeconds\": 60}");
}

// Both threads save to the same folder and thus share one temporary file name. Without
// coordination between separate store objects, one thread could move or overwrite the file the
// other is still writing, and some of the 200 saves would fail.
TEST(SettingsStore, SavesFromTwoThreadsAllSucceed) {
  TempDir tmp;
  Settings a;
  a.poll_seconds = 60;
  Settings b;
  b.poll_seconds = 120;
  constexpr int kSaves = 100;
  // Atomic because both threads add to it. Failures are counted here and checked after the joins.
  std::atomic<int> failed{0};
  auto saver = [&](const Settings& settings) {
    // A copy of the store per thread, as callers make them.
    SettingsStore store = store_in(tmp.path());
    for (int i = 0; i < kSaves; ++i) failed += store.save(settings).ok() ? 0 : 1;
  };
  // The settings are copied into each thread, but the lambda refers to the folder and the counter,
  // so both threads must be joined before those go out of scope.
  std::thread first(saver, a);
  std::thread second(saver, b);
  first.join();
  second.join();
  EXPECT_EQ(failed.load(), 0);
  auto loaded = store_in(tmp.path()).load();
  ASSERT_TRUE(loaded.ok());
  // Which thread saves last is open, so either value is right, but a mixture is not.
  EXPECT_TRUE(loaded->settings == a || loaded->settings == b);
  // A finished save has turned its temporary file into the settings file, so none may be left
  // over.
  EXPECT_FALSE(fs::exists(tmp / "settings.json.tmp"));
}

// A saving process killed at any moment leaves the old or the new settings, never a torn file.
// 200 rounds in four tests of 50, each with a seed of its own: every round waits for saves that
// flush to disk, so one test stays short on a machine that is busy writing.
class KilledSaves : public ::testing::TestWithParam<int> {};

// A fresh folder in memory (/dev/shm) where the system has one, else in the temporary directory:
// a killed process leaves the same files in either, and there the saves' flushes do not wait for
// a disk that other work keeps busy, which made the rounds' pace that of the machine's load.
class MemoryDir {
 public:
  // If no folder can be made, path_ stays empty and the caller has to check for that. The error
  // code keeps a failed look at /dev/shm from throwing; the temporary directory is used then.
  MemoryDir() {
    std::error_code ec;
    const fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    // mkdtemp replaces the six X's in place, so the pattern must be a modifiable string and holds
    // the real name afterwards.
    std::string pattern = (base / "kq-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~MemoryDir() {
    // Clean-up errors are dropped because a destructor must not throw. The folder may still hold a
    // temporary file from a killed child, so everything in it is removed.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  MemoryDir(const MemoryDir&) = delete;
  MemoryDir& operator=(const MemoryDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST_P(KilledSaves, LeaveOldOrNewSettings) {
  MemoryDir tmp;
  ASSERT_FALSE(tmp.path().empty()) << "no folder could be made";
  SettingsStore store = store_in(tmp.path());
  Settings a;
  // The two values differ in length and in nearly every byte, so a cut-off file or a mix of both
  // contents cannot load as either of them.
  a.service_url = "https://a.example/" + std::string(3000, 'a');
  Settings b;
  b.service_url = "https://b.example/" + std::string(5000, 'b');
  b.poll_seconds = 600;
  b.theme = Theme::Dark;
  // Kill moments spread over a few saves, measured here since flushing to disk sets the pace.
  auto start = std::chrono::steady_clock::now();
  // Saves a, b, a, b, a and then a once more, six in all, which is why the time is divided by 6.
  // Ending on a puts the old settings in place for the first round.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store.save(i % 2 ? b : a).ok());
  ASSERT_TRUE(store.save(a).ok());
  auto per_save = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start) /
                  6;
  // Each parameter gives its own repeatable series of random choices: 0 to 3 become seeds 4711 to
  // 4714. The scheduling of the processes still varies between runs.
  std::mt19937 random(static_cast<std::mt19937::result_type>(4711 + GetParam()));
  std::uniform_int_distribution<int> finished_saves(0, 2);
  // The range reaches 100 microseconds past the average save, so some kills also land around the
  // end of a save or the start of the next.
  std::uniform_int_distribution<int64_t> delay_us(0, per_save.count() + 100);
  int saw_new = 0;
  for (int round = 0; round < 50; ++round) {
    // A new pipe for each round, so that no byte from an earlier child can be counted as progress
    // of this one.
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child loops until it is killed and does not leave this block. It therefore never runs
    // the parent's destructors, which would remove the folder, and never goes on with the test.
    if (child == 0) {
      // One byte when it starts and one after every finished save.
      ::close(progress[0]);
      char tick = 1;
      (void)!::write(progress[1], &tick, 1);
      // Starts with b because a is on disk. After one finished save the file holds b, after two it
      // holds a again.
      for (int i = 0;; ++i) {
        (void)store.save(i % 2 ? a : b);
        (void)!::write(progress[1], &tick, 1);
      }
    }
    ::close(progress[1]);
    // Let the child finish a few saves (so both contents occur), then kill it at a random moment,
    // most often in the middle of the next save.
    const int saves = finished_saves(random);
    char tick = 0;
    // Reads the start byte plus one byte for each finished save, so 2 saves mean 3 reads. The
    // parent has closed its own write end, so if the child died early, read would return 0 and
    // fail the check instead of waiting forever.
    for (int i = 0; i <= saves; ++i) ASSERT_EQ(::read(progress[0], &tick, 1), 1);
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(child, SIGKILL);
    ::close(progress[0]);
    int status = 0;
    // Waiting makes sure the child is gone before the file is read, so nothing can change it any
    // more, and it leaves no zombie process behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The kill may have left a temporary file in the folder. Loading must not be disturbed by it,
    // and neither may the saves of later rounds.
    auto loaded = store.load();
    ASSERT_TRUE(loaded.ok()) << "round " << round << ": " << loaded.error();
    ASSERT_TRUE(loaded->settings == a || loaded->settings == b) << "round " << round;
    saw_new += loaded->settings == b;
    // Puts a back so that every round starts from the old settings; otherwise finding b would no
    // longer prove that this round's child had saved it.
    if (loaded->settings == b) {
      ASSERT_TRUE(store.save(a).ok());
    }
  }
  // A round that let one save finish and killed the child before the next one ended sees the new
  // settings; many rounds do.
  EXPECT_GT(saw_new, 5);
}

// The upper end is excluded, so the parameters are 0 to 3, which makes four tests of 50 rounds.
INSTANTIATE_TEST_SUITE_P(SettingsStore, KilledSaves, ::testing::Range(0, 4));

}  // namespace
