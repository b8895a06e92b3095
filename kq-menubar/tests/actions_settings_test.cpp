// Saving the settings, the connection test and the device login, through the dispatcher's
// context: a settings folder and a home in a temporary folder, a fake keychain, a recording
// browser opener, and fake services (the stateful one for whole logins) on a manual clock.
#include <gtest/gtest.h>
#include <kq_desktop_client/secret.h>
#include <kq_log/capture.h>
#include <kq_menubar/actions/settings.h>
#include <kq_runtime/reactive.h>
#include <kq_testing/stateful.h>
#include <kq_testing/temp_dir.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "actions_rig.h"
#include "gate.h"

namespace kq_menubar::actions::settings {
namespace {

namespace fs = std::filesystem;
using kq_desktop_client::app::kIdentifier;
using kq_desktop_client::keychain::TokenSource;
using kq_desktop_client::secret::Failure;
using kq_desktop_client::secret::FakeSecretBackend;
using kq_desktop_client::secret::SecretError;
using kq_desktop_client::settings::Settings;
using kq_desktop_client::settings::SettingsStore;
using kq_testing::FakeService;
using kq_testing::read_file;
using kq_testing::StatefulService;
using namespace std::chrono_literals;

// A keychain whose every operation throws: its jobs end without a result.
class BrokenBackend final : public kq_desktop_client::secret::SecretBackend {
 public:
  // Throws instead of returning an error, so the caller gets an exception where FakeSecretBackend
  // would give a SecretError.
  kq_core::Result<std::string, SecretError> read(std::string_view, std::string_view) override {
    throw std::runtime_error("keychain crashed");
  }
  kq_core::Result<void, SecretError> write(std::string_view, std::string_view,
                                           std::string_view) override {
    throw std::runtime_error("keychain crashed");
  }
  kq_core::Result<void, SecretError> remove(std::string_view, std::string_view) override {
    throw std::runtime_error("keychain crashed");
  }
};

// Sets an environment variable for the fixture's lifetime (unset: nullopt).
class ScopedEnv {
 public:
  // Keeps the name as a plain pointer, so it must outlive the object; the tests pass string
  // literals.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string before the variable changes, because setenv and unsetenv may invalidate
    // what getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not left empty. Nested objects for the same
  // name work because they are destroyed in reverse order.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the old value a second time, possibly too early.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Runs settings actions against a temporary folder and a fake keychain. The order of the members
// matters: the folder comes first because the variables are built from its path, and the variables
// are set before the rig is constructed. Destruction runs the other way, so the rig is gone before
// the environment is restored and the folder goes last.
class SettingsActions : public ::testing::Test {
 protected:
  SettingsActions() {
    // Puts the settings store under the temporary folder, so that saving never touches the real
    // configuration.
    rig.shared.store.set(SettingsStore::create(root / "config").value());
    rig.ctx.secrets = keychain;
    // Every change of the shared URL or token, as the reconnect effect sees them.
    kq_runtime::reactive::create_effect([this] {
      pairs.emplace_back(std::string(rig.shared.settings.get().base_url()),
                         rig.shared.token.get().value_or("(none)"));
    });
    // The effect also runs once for the starting values; that entry is dropped so pairs holds only
    // what a test causes.
    rig.executor.run_until_idle();
    pairs.clear();
  }
  // Returns a copy read without subscribing, so a test can change it and compare it with the state
  // later.
  Settings saved_settings() const { return rig.shared.settings.peek(); }
  Settings with_url(std::string url) const {
    Settings settings = saved_settings();
    settings.service_url = std::move(url);
    return settings;
  }
  fs::path settings_file() const { return root / "config/settings.json"; }
  // Follows from XDG_CONFIG_HOME, which the fixture points at the xdg folder.
  fs::path autostart_file() const {
    return root / "xdg/autostart" / (std::string(kIdentifier) + ".desktop");
  }
  // Puts the kind in front of the text, so one comparison checks both; nothing shown gives
  // nullopt.
  std::optional<std::string> notice() const {
    const auto& n = rig.shared.notice.peek();
    if (!n) return std::nullopt;
    return std::string(n->is_error ? "error: " : "info: ") + n->text;
  }
  std::optional<std::string> status() const {
    const auto& n = rig.shared.settings_status.peek();
    if (!n) return std::nullopt;
    return std::string(n->is_error ? "error: " : "info: ") + n->text;
  }
  // Returns only when the action has finished, so its effects can be checked right after.
  void save(Settings settings) { rig.handle(Action::SaveSettings{std::move(settings)}); }

  kq_testing::TempDir root;
  ScopedEnv home{"HOME", (root / "home").native()};
  ScopedEnv xdg{"XDG_CONFIG_HOME", (root / "xdg").native()};
  // Unset, so a token in the environment of whoever runs the tests cannot take part.
  ScopedEnv token_var{"KQ_MENUBAR_TOKEN", std::nullopt};
  std::shared_ptr<FakeSecretBackend> keychain = std::make_shared<FakeSecretBackend>();
  testing::ActionsRig rig;
  std::vector<std::pair<std::string, std::string>> pairs;
};

// ---- saving -----------------------------------------------------------------------------------

TEST_F(SettingsActions, SaveWithTheSameUrlWritesTheFileOnly) {
  const std::string url = saved_settings().service_url;
  // The second spelling has blanks around it and two slashes at the end. It counts as the same URL
  // for the token, but the settings are stored as typed.
  for (const std::string& typed : {url, "  " + url + "// "}) {
    SCOPED_TRACE(typed);
    Settings settings = with_url(typed);
    settings.poll_seconds = 45;
    save(settings);
    EXPECT_EQ(read_file(settings_file()), kq_desktop_client::settings::file_text(settings));
    EXPECT_EQ(saved_settings(), settings);
    EXPECT_EQ(rig.shared.token.peek(), "device-token");
    EXPECT_EQ(notice(), "info: Settings saved");
    // polls() empties the queue, so each round sees only its own command.
    EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
  }
  // An unchanged URL needs no token lookup, so the keychain is not asked once in either round.
  EXPECT_EQ(keychain->calls(), 0);
  EXPECT_FALSE(fs::exists(autostart_file()));
}

TEST_F(SettingsActions, RefusedSettingsChangeNothing) {
  struct Case {
    std::string name;
    std::function<void(Settings&)> change;
    std::function<void()> arrange;
    std::string notice;
  };
  // The file case comes last because it puts a plain file where the config folder belongs, and
  // nothing removes it afterwards.
  const std::vector<Case> cases = {
      {"poll interval", [](Settings& s) { s.poll_seconds = 5; }, [] {},
       "error: Poll interval 5 s is outside 10–600 s"},
      {"URL", [](Settings& s) { s.service_url = "time.example"; }, [] {},
       "error: Invalid service URL “time.example”"},
      {"file", [](Settings& s) { s.poll_seconds = 60; },
       [this] { std::ofstream(root / "config") << "a file where the folder belongs"; },
       "error: Saving failed: "},
  };
  const Settings before = saved_settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // Every case also asks for a new URL and autostart, so a step taken before the refusal would
    // show in the checks below. The URL case then replaces this address with its own.
    Settings settings = with_url("https://elsewhere.example");
    settings.autostart = true;
    c.change(settings);
    save(settings);
    ASSERT_TRUE(notice());
    // Only the beginning is compared, since the text after "Saving failed: " comes from the
    // failure itself.
    EXPECT_EQ(notice()->substr(0, c.notice.size()), c.notice);
    EXPECT_EQ(saved_settings(), before);
    EXPECT_EQ(rig.shared.token.peek(), "device-token");
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_FALSE(fs::exists(autostart_file()));
    EXPECT_TRUE(rig.polls().empty());
  }
  EXPECT_EQ(keychain->calls(), 0);
}

TEST_F(SettingsActions, NewUrlBringsItsOwnTokenTogetherWithTheSettings) {
  const std::string other = "https://other.example";
  // Stored without the trailing slash that the settings carry below: the lookup goes by the base
  // URL, not by the typed text.
  keychain->put(kIdentifier, other, "other-token");
  Settings settings = with_url(other + "/");
  settings.autostart = true;  // one more job awaited after the lookup
  save(settings);
  EXPECT_EQ(rig.shared.token.peek(), "other-token");
  EXPECT_EQ(notice(), "info: Settings saved");
  // The reconnect effect never saw the new URL with the old token, nor the reverse.
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{other, "other-token"}}));

  // A URL with nothing stored leaves the client unconfigured.
  pairs.clear();
  save(with_url("https://third.example"));
  // The old token must not stay in force for the new service, even though no replacement was
  // found.
  EXPECT_EQ(rig.shared.token.peek(), std::nullopt);
  EXPECT_EQ(
      pairs,
      (std::vector<std::pair<std::string, std::string>>{{"https://third.example", "(none)"}}));
  EXPECT_EQ(rig.polls(), (std::vector<PollCmd>{PollCmd::Now, PollCmd::Now}));
}

TEST_F(SettingsActions, NewUrlTakesTheTokenFileWithoutAKeychain) {
  // Unavailable means there is no keychain, and the token file is read instead. Failure::Error,
  // used in the next test, has no such fallback.
  keychain->fail_with(SecretError{Failure::Unavailable, "no bus"});
  const std::string other = "http://127.0.0.1:9/x";
  fs::create_directories(root / "config");
  // Each character of the URL other than a letter or digit becomes an underscore in the file name,
  // so "://" gives three. The line break at the end of the file is not part of the token.
  std::ofstream(root / "config/token-http___127_0_0_1_9_x") << "file-token\n";
  save(with_url(other));
  EXPECT_EQ(rig.shared.token.peek(), "file-token");
  EXPECT_EQ(notice(), "info: Settings saved");
}

TEST_F(SettingsActions, FailedTokenLookupClearsTheTokenAndSaysSo) {
  struct Case {
    std::string name;
    std::shared_ptr<kq_desktop_client::secret::SecretBackend> backend;
    std::string notice;
    bool logged;  // "keychain task failed"
  };
  auto refusing = std::make_shared<FakeSecretBackend>();
  refusing->fail_with(SecretError{Failure::Error, "locked"});
  const std::vector<Case> cases = {
      {"keychain error", refusing, "error: Token not saved: keychain access failed: locked", false},
      {"job without a result", std::make_shared<BrokenBackend>(),
       "error: Token not saved: blocking job failed: keychain crashed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew in each round, so a line logged by one case cannot satisfy the next.
    kq_log::Capture log;
    // The round before has cleared the token; without this the second case would start with
    // nothing to clear.
    rig.shared.token.set("device-token");
    rig.ctx.secrets = c.backend;
    save(with_url("https://" + c.name.substr(0, 3) + ".example"));
    EXPECT_EQ(rig.shared.token.peek(), std::nullopt);
    // The new URL is saved although its token could not be read.
    EXPECT_EQ(saved_settings().service_url, "https://" + c.name.substr(0, 3) + ".example");
    EXPECT_EQ(notice(), c.notice);
    EXPECT_EQ(log.contains("ERROR kq_menubar::actions::settings: keychain task failed"), c.logged);
    EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
  }
}

TEST_F(SettingsActions, StartAtLoginFollowsTheSwitch) {
  kq_log::Capture log;
  Settings on = saved_settings();
  on.autostart = true;
  save(on);
  EXPECT_EQ(notice(), "info: Settings saved");
  const std::string entry = read_file(autostart_file());
  // The command must be an absolute path in quotes.
  EXPECT_NE(entry.find("\nExec=\"/"), std::string::npos) << entry;
  EXPECT_TRUE(log.contains("autostart changed enabled=true"));

  Settings off = on;
  off.autostart = false;
  save(off);
  EXPECT_FALSE(fs::exists(autostart_file()));
  EXPECT_FALSE(saved_settings().autostart);
}

TEST_F(SettingsActions, LastFailureWinsAndTheSettingsStillTakeEffect) {
  // Two things go wrong in this save: the token lookup and, through the file below, the autostart
  // entry. The message bar shows one notice, and the autostart failure comes later.
  keychain->fail_with(SecretError{Failure::Error, "locked"});
  fs::create_directories(root / "xdg");
  std::ofstream(root / "xdg/autostart") << "a file where the folder belongs";
  Settings settings = with_url("https://new.example");
  settings.autostart = true;
  save(settings);
  EXPECT_EQ(notice(), "error: Autostart: autostart: Not a directory");
  EXPECT_EQ(saved_settings(), settings);
  EXPECT_EQ(rig.shared.token.peek(), std::nullopt);
  // Failures do not hold back the poll, and two of them do not cause a second one.
  EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
}

TEST_F(SettingsActions, StartAtLoginThatCouldNotBeWrittenIsTriedAgainWhileOn) {
  fs::create_directories(root / "xdg");
  std::ofstream(root / "xdg/autostart") << "a file where the folder belongs";
  Settings on = saved_settings();
  on.autostart = true;
  save(on);
  EXPECT_EQ(notice(), "error: Autostart: autostart: Not a directory");
  EXPECT_TRUE(saved_settings().autostart);  // the wish stays, and the box with it

  // The obstacle is gone: the next save (nothing changed in the form) writes the entry.
  fs::remove(root / "xdg/autostart");
  // The same settings as before, so the entry must be written because the switch is on and not
  // because it changed.
  save(on);
  EXPECT_EQ(notice(), "info: Settings saved");
  EXPECT_TRUE(fs::exists(autostart_file()));

  // So does the next start, for an entry that went missing meanwhile.
  fs::remove(autostart_file());
  rig.run(keep_autostart(rig.shared));
  EXPECT_TRUE(fs::exists(autostart_file()));
  // Still the notice of the save above: keep_autostart says nothing when it succeeds.
  EXPECT_EQ(notice(), "info: Settings saved");
  // By now this is a folder, so it has to be removed as a whole before a file can take its place.
  fs::remove_all(root / "xdg/autostart");
  std::ofstream(root / "xdg/autostart") << "in the way again";
  rig.run(keep_autostart(rig.shared));
  EXPECT_EQ(notice(), "error: Autostart: autostart: Not a directory");
}

// ---- connection test --------------------------------------------------------------------------

const std::string kMe =
    R"({"userId":"7d0f5a4e-2b8e-4c55-9d31-6a1f0c2b9e10","username":"ada","name":"Ada Lovelace",)"
    R"("deviceId":"0b9c3f6e-1a2d-4e5f-8a9b-0c1d2e3f4a5b","deviceName":"Laptop",)"
    R"("deviceKind":"macos"})";
// Made from the name, username and device name in kMe, so it must be changed together with them.
const std::string kConnected = "info: ✓ Connected as Ada Lovelace (ada) · device “Laptop”";

TEST_F(SettingsActions, ConnectionTestOfTheSavedUrlUsesTheGivenToken) {
  rig.service.enqueue("GET", "/api/v1/me", kq_testing::Answer::json(kMe));
  // The blanks and the slash do not make it another URL, so the token from the form is sent
  // instead of a stored one.
  rig.handle(Action::TestConnection{" " + rig.service.base_url() + "/ ", "typed-token"});
  EXPECT_EQ(status(), kConnected);
  ASSERT_EQ(rig.service.requests().size(), 1u);
  EXPECT_EQ(rig.service.requests()[0].header("authorization"), "Bearer typed-token");
  // The result belongs to the status line of the settings; the message bar stays empty and no poll
  // is asked for.
  EXPECT_EQ(rig.shared.notice.peek(), std::nullopt);
  EXPECT_TRUE(rig.polls().empty());
}

TEST_F(SettingsActions, ConnectionTestOfAnotherUrlSendsOnlyThatUrlsToken) {
  FakeService other;
  struct Case {
    std::optional<std::string> stored;
    std::string sent;
  };
  // With nothing stored the request still goes out, and its header carries no token. In neither
  // case may the device token given with the action reach the other service.
  const Case cases[] = {{"its-own-token", "Bearer its-own-token"}, {std::nullopt, "Bearer"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    other.clear_requests();
    // A new keychain for each round, since the first one still holds the token that the second
    // case must not find.
    keychain = std::make_shared<FakeSecretBackend>();
    if (c.stored) keychain->put(kIdentifier, other.base_url(), *c.stored);
    rig.ctx.secrets = keychain;
    other.enqueue("GET", "/api/v1/me", kq_testing::Answer::json(kMe));
    rig.handle(Action::TestConnection{other.base_url(), "device-token"});
    EXPECT_EQ(status(), kConnected);
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].header("authorization"), c.sent);
  }
  // Testing a URL neither saves it nor changes the token in force.
  EXPECT_EQ(saved_settings().service_url, rig.service.base_url());
  EXPECT_EQ(rig.shared.token.peek(), "device-token");
}

TEST_F(SettingsActions, ConnectionTestFailuresGoToTheStatusLine) {
  // Nothing stored, and the keychain cannot be read: no request at all.
  keychain->fail_with(SecretError{Failure::Error, "locked"});
  FakeService other;
  rig.handle(Action::TestConnection{other.base_url(), "device-token"});
  EXPECT_EQ(status(), "error: ✗ keychain access failed: locked");
  EXPECT_TRUE(other.requests().empty());

  rig.handle(Action::TestConnection{"time.example", "device-token"});
  EXPECT_EQ(status(), "error: ✗ Invalid service URL “time.example”");

  rig.service.enqueue("GET", "/api/v1/me",
                      kq_testing::Answer::api_error(401, "unauthorized", "bad token"));
  // The keychain still refuses, but the saved URL uses the given token, so the request is made and
  // the answer is what fails.
  rig.handle(Action::TestConnection{rig.service.base_url(), "device-token"});
  EXPECT_EQ(status(), "error: ✗ The service rejected the credentials (401).");
  EXPECT_EQ(rig.shared.notice.peek(), std::nullopt);
}

TEST_F(SettingsActions, ConnectionTestWithTheTokenFromTheVariable) {
  // Hides the fixture's unset variable for this test and unsets it again at the end.
  ScopedEnv variable{"KQ_MENUBAR_TOKEN", "env-token"};
  rig.shared.token_source = TokenSource::Env;
  // The context was built with its own copy of the shared state, so the source has to be set in
  // both. The token below is a signal and is set once.
  rig.ctx.shared.token_source = TokenSource::Env;
  rig.shared.token.set("env-token");
  FakeService other;
  other.enqueue("GET", "/api/v1/me", kq_testing::Answer::json(kMe));
  // The token field holds only blanks and the URL is not the saved one; the token from the
  // variable is sent all the same.
  rig.handle(Action::TestConnection{other.base_url(), "  "});
  EXPECT_EQ(status(), kConnected);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].header("authorization"), "Bearer env-token");
}

// ---- device login -----------------------------------------------------------------------------

// Runs the main thread until `done` holds: while only timers are left, the manual clock jumps to
// the next one; while the network or a blocking job works, the test waits in real time (bounded).
void drive(testing::ActionsRig& rig, const std::function<bool()>& done) {
  // Measured on the real clock, as the manual one moves only when this loop advances it.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    rig.executor.run_until_idle();
    // Tested after the pending work has run and before the deadline, so a result that arrives late
    // still counts.
    if (done()) return;
    if (std::chrono::steady_clock::now() > give_up)
      throw std::runtime_error("drive: not done before the deadline");
    if (auto next = rig.executor.next_deadline()) {
      // Waiting times of a login therefore cost no real time: a timer due in 5 s fires in the next
      // round.
      rig.executor.advance(*next - rig.executor.now());
      continue;
    }
    // No timer is left, so another thread has to make progress; the short sleep gives it time
    // without spinning.
    std::this_thread::sleep_for(200us);
  }
}

// Adds a service with a working device login and a record of the status lines. The service comes
// before the stateful part that is built on it.
class DeviceLogin : public SettingsActions {
 protected:
  DeviceLogin() {
    // The status lines in the order they were shown.
    kq_runtime::reactive::create_effect([this] {
      // An empty status is skipped, so the list holds only lines the user would have seen.
      if (const auto& line = rig.shared.settings_status.get()) statuses.push_back(line->text);
    });
    rig.executor.run_until_idle();
    // A fast answer would replace the first line before it is shown: the service answers the
    // start of a login only once the test opens the gate.
    login_service.on("POST", "/api/v1/device-auth",
                     login_start.pass(login_service.handler("POST", "/api/v1/device-auth")));
  }

  // Queues the login, lets the service answer once the first line has been shown, and runs
  // until the final line (or `done`).
  void log_in(std::string url, std::function<bool()> done = nullptr) {
    statuses.clear();
    // Returns once the login has begun, not when it has ended. The first status line replaces a
    // final line left by an earlier login, so finished() cannot be met by that one.
    rig.handle(Action::LoginWithGitLab{std::move(url)});
    // Opened only now, so "Contacting the service…" has been recorded before the answer can
    // replace it.
    login_start.open();
    drive(
        rig, done ? done : [this] { return finished(); });
  }
  // A login ends with an error or with a line that starts with a check mark; the progress lines
  // are neither.
  bool finished() const {
    const auto& line = rig.shared.settings_status.peek();
    return line && (line->is_error || line->text.starts_with("✓"));
  }

  FakeService login_service;
  StatefulService stateful{
      login_service, StatefulService::fixture_state(), {"new-device-token", 2, 5}};
  testing::Gate login_start;
  std::vector<std::string> statuses;
};

// Computed from the same fixture state the service answers with, so the two cannot drift apart.
const std::string kConnectedAsFixture = [] {
  const auto me = StatefulService::fixture_state().user;
  return "✓ Connected as " + me.name + " (" + me.username + ") · device “" + me.device_name + "”";
}();

TEST_F(DeviceLogin, ApprovedLoginStoresUrlAndTokenAndConnects) {
  const std::string typed = login_service.base_url() + "/";
  const std::string old_url = saved_settings().service_url;
  // Changed before the login, to show that the login keeps the settings in force and replaces only
  // the URL. It also causes the first of the two pairs checked below.
  rig.set_poll_seconds(120);
  log_in(" " + typed + " ");

  EXPECT_EQ(statuses, (std::vector<std::string>{"Contacting the service…",
                                                "Confirm code ABCD-EFGH in the browser…",
                                                kConnectedAsFixture}));
  EXPECT_FALSE(rig.shared.settings_status.peek()->is_error);
  // The page is opened once, and its address comes from the service under test.
  EXPECT_EQ(
      rig.launcher->launches(),
      (std::vector<std::vector<std::string>>{{"xdg-open", login_service.base_url() + "/device"}}));
  // Saved with the URL as typed (trailing slash kept), the settings in force otherwise.
  Settings expected = saved_settings();
  EXPECT_EQ(expected.service_url, typed);
  EXPECT_EQ(expected.poll_seconds, 120u);
  EXPECT_EQ(read_file(settings_file()), kq_desktop_client::settings::file_text(expected));
  // The token under the base URL, in the keychain; in force together with the URL.
  EXPECT_EQ(keychain->get(kIdentifier, login_service.base_url()), "new-device-token");
  EXPECT_EQ(rig.shared.token.peek(), "new-device-token");
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {old_url, "device-token"},  // the poll-interval change
                       {login_service.base_url(), "new-device-token"}}));
  EXPECT_EQ(rig.shared.notice.peek(), std::nullopt);
  EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
}

TEST_F(DeviceLogin, TheQueueMovesOnWhileTheUserConfirms) {
  rig.handle(Action::LoginWithGitLab{login_service.base_url()});
  // The action has been handled; the login has only just begun.
  EXPECT_EQ(status(), "info: Contacting the service…");
  EXPECT_EQ(rig.shared.token.peek(), "device-token");
  // The gate is still closed, so the login cannot have ended; a refresh handled now shows that the
  // login does not block the actions after it.
  rig.handle(Action::Tray{TrayAction::Refresh{}});
  EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
  login_start.open();
  drive(rig, [this] { return finished(); });
  EXPECT_EQ(rig.shared.token.peek(), "new-device-token");
}

TEST_F(DeviceLogin, RefusedLoginsSendNothing) {
  struct Case {
    std::string name;
    std::string url;
    bool from_env;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"token from the variable", login_service.base_url(), true,
       "Token from $KQ_MENUBAR_TOKEN (read-only)"},
      {"no scheme", "time.example", false, "Invalid service URL “time.example”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, so the second one is refused because of its URL and not because of the
    // source left by the first.
    rig.ctx.shared.token_source = c.from_env ? TokenSource::Env : TokenSource::Keychain;
    log_in(c.url);
    // The refusal is the only line: "Contacting the service…" must not appear, as no request is
    // made.
    EXPECT_EQ(statuses, std::vector<std::string>{c.status});
    EXPECT_TRUE(rig.shared.settings_status.peek()->is_error);
  }
  EXPECT_TRUE(login_service.requests().empty());
  EXPECT_EQ(rig.shared.token.peek(), "device-token");
  EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(DeviceLogin, DeniedLoginKeepsEverything) {
  // A separate service without the gate, so its answer may overtake the first status line. That is
  // why only the last line is checked.
  FakeService denying;
  denying.on("POST", "/api/v1/device-auth",
             kq_testing::Answer::json(R"({"deviceCode":"dc","userCode":"U-1",)"
                                      R"("verificationUrl":"https://x.example/d",)"
                                      R"("intervalSeconds":5,"expiresInSeconds":600})"));
  denying.on("POST", "/api/v1/device-auth/token",
             kq_testing::Answer::json(R"({"status":"denied"})"));
  const Settings before = saved_settings();
  log_in(denying.base_url());
  EXPECT_EQ(statuses.back(), "✗ The request was denied");
  EXPECT_EQ(saved_settings(), before);
  EXPECT_EQ(rig.shared.token.peek(), "device-token");
  // The keychain is touched only after an approval, so a denied login leaves no trace there.
  EXPECT_EQ(keychain->calls(), 0);
  EXPECT_TRUE(rig.polls().empty());
}

TEST_F(DeviceLogin, StorageOutcomesGoToTheMessageBar) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::optional<std::string> notice;
    bool token_file;
  };
  const std::vector<Case> cases = {
      {"no keychain",
       [this] {
         keychain->fail_with(SecretError{Failure::Unavailable, "no bus"});
       },
       "info: No keyring found: the access is kept in a file only you can read.", true},
      {"keychain refuses",
       [this] {
         keychain->fail_with(SecretError{Failure::Error, "locked"});
       },
       "error: Token not saved: keychain access failed: locked", false},
      {"keychain job without a result",
       [this] { rig.ctx.secrets = std::make_shared<BrokenBackend>(); },
       "error: Token not saved: blocking job failed: keychain crashed", false},
      // The confirmation of the token file never hides the failed save.
      {"settings not writable and no keychain",
       [this] {
         // A folder in the place of settings.json makes saving the settings fail, while the token
         // file can still be written next to it.
         fs::create_directories(settings_file());
         keychain->fail_with(SecretError{Failure::Unavailable, "no bus"});
       },
       "error: Saving failed: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaced before arrange runs: the cases reach the keychain through the fixture, so they
    // change this new one.
    keychain = std::make_shared<FakeSecretBackend>();
    rig.ctx.secrets = keychain;
    rig.shared.notice.set(std::nullopt);
    // Removes the token file and the blocking folder of earlier cases, so that each case finds
    // only what it made itself.
    fs::remove_all(root / "config");
    c.arrange();
    log_in(login_service.base_url());
    EXPECT_EQ(statuses.back(), kConnectedAsFixture);
    ASSERT_TRUE(notice());
    EXPECT_EQ(notice()->substr(0, c.notice->size()), *c.notice);
    // In force for this run whatever was kept.
    EXPECT_EQ(rig.shared.token.peek(), "new-device-token");
    // Holds even when the settings file could not be written: the login changes the settings in
    // memory as well.
    EXPECT_EQ(saved_settings().service_url, login_service.base_url());
    // The store itself is asked for the path, so the test does not repeat its naming rule.
    const fs::path token_file =
        kq_desktop_client::keychain::TokenStore(root / "config", "KQ_MENUBAR_TOKEN", keychain)
            .file_path(login_service.base_url());
    EXPECT_EQ(fs::exists(token_file), c.token_file);
    if (c.token_file) {
      EXPECT_EQ(read_file(token_file), "new-device-token");
      // The token is stored as plain text, so only the owner may read and write the file.
      EXPECT_EQ(fs::status(token_file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::Now});
  }
}

TEST_F(DeviceLogin, TwoLoginsRunSideBySideAndTheLaterApprovalWins) {
  FakeService other_service;
  StatefulService other{other_service, StatefulService::fixture_state(), {"other-token", 4, 5}};
  const std::pair<std::string, std::string> first{login_service.base_url(), "new-device-token"};
  const std::pair<std::string, std::string> second{other_service.base_url(), "other-token"};
  // Only the other login waits at the gate; this service can answer at once.
  rig.handle(Action::LoginWithGitLab{other_service.base_url()});
  rig.handle(Action::LoginWithGitLab{login_service.base_url()});
  login_start.open();
  // Each login that takes effect asks for a poll. Two that end in one turn are seen together:
  // the effect that records the pairs may see only the later one.
  size_t polls = 0;
  // The status line is no use as the end here, as the first login to finish would already satisfy
  // it. The commands are added up because polls() takes them off the queue and they may arrive in
  // different rounds.
  drive(rig, [&] {
    polls += rig.polls().size();
    return polls == 2;
  });
  // Both tokens are kept under their own URLs, whichever login ended up in force.
  EXPECT_EQ(keychain->get(kIdentifier, first.first), first.second);
  EXPECT_EQ(keychain->get(kIdentifier, second.first), second.second);
  // Which approval came last depends on the network; whichever it was is in force, whole.
  const auto& last = pairs.back();
  // Compares whole pairs, so a URL from one login with the token of the other fails.
  EXPECT_TRUE(last == first || last == second);
  EXPECT_EQ(saved_settings().service_url, last.first);
  EXPECT_EQ(rig.shared.token.peek(), last.second);
  for (const auto& [url, token] : pairs) {
    // Never a URL with the other login's token.
    EXPECT_EQ(url == second.first, token == second.second) << url << " " << token;
  }
  EXPECT_EQ(rig.launcher->launches().size(), 2u);
}

}  // namespace
}  // namespace kq_menubar::actions::settings
