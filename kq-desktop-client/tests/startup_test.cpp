/*
 * Checks what the client does with its configuration at startup, judged by exit status and exact
 * log lines. The config check goes through settings, service client and device token in that order
 * and stops at the first step that fails, so its log shows how far it came. The fixture replaces
 * the keychain with a fake and keeps settings and token files in a temporary folder. The last two
 * tests cover the lenient loading of settings and the logging of a fatal error.
 */
#include <gtest/gtest.h>
#include <kq_desktop_client/keychain.h>
#include <kq_desktop_client/startup.h>
#include <kq_log/capture.h>
#include <kq_testing/temp_dir.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using kq_desktop_client::secret::Failure;
using kq_desktop_client::secret::FakeSecretBackend;
using kq_desktop_client::secret::SecretError;
using kq_desktop_client::startup::check_config;
using kq_desktop_client::startup::CheckKeychain;
using kq_desktop_client::startup::CheckPorts;
using kq_i18n::Lang;
using kq_testing::TempDir;
using kq_testing::write_file;

class CheckConfigTest : public ::testing::Test {
 protected:
  // A token variable inherited from the caller's shell would win over token file and keychain and
  // change the outcomes, so it is cleared before and after each test. The backend is shared with
  // the ports, which lets a test program it and count its calls.
  void SetUp() override {
    ::unsetenv("KQ_MENUBAR_TOKEN");
    ports.secrets = backend;
  }
  void TearDown() override { ::unsetenv("KQ_MENUBAR_TOKEN"); }

  fs::path settings_path() const { return tmp / "settings.json"; }
  // The name holds the service URL with its punctuation turned into underscores: the colon and two
  // slashes after https give three, each dot gives one. It fits only tests that use this example
  // service.
  fs::path token_path() const { return tmp / "token-https___time_example_com"; }
  // Builds the expected settings line. Poll interval, panel mode and autostart are fixed at their
  // defaults, so it suits only settings files that leave those alone.
  std::string settings_ok(bool from_file, std::string_view url = "https://time.hourvane.app",
                          std::string_view lang = "en") const {
    return "INFO kq_desktop_client::startup: settings OK path=" + settings_path().string() +
           " from_file=" + (from_file ? "true" : "false") + " service_url=\"" + std::string(url) +
           "\" poll_seconds=30 panel_mode=\"both\" autostart=false lang=\"" + std::string(lang) +
           "\"";
  }

  TempDir tmp;
  std::shared_ptr<FakeSecretBackend> backend = std::make_shared<FakeSecretBackend>();
  CheckPorts ports;
  kq_log::Capture capture;
};

TEST_F(CheckConfigTest, WithoutASettingsFile) {
  // The real service client is built (and dropped: nothing is sent).
  EXPECT_EQ(check_config(tmp.path(), Lang::De, CheckKeychain::No, ports), 0);
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                settings_ok(false, "https://time.hourvane.app", "de"),
                "INFO kq_desktop_client::startup: device token: keychain or token file (not "
                "queried; use --check-keychain)"}));
  // The count proves what the log line claims: without the explicit request the keychain is left
  // alone, which could otherwise prompt the user.
  EXPECT_EQ(backend->calls(), 0);
}

TEST_F(CheckConfigTest, StopsAtAnUnusableSettingsFile) {
  write_file(settings_path(), "{\"pollSeconds\": 5}");
  EXPECT_EQ(check_config(tmp.path(), Lang::En, CheckKeychain::Yes, ports), 1);
  // The error is the only line, so the token step was not reached although a keychain check was
  // asked for.
  EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                 "ERROR kq_desktop_client::startup: poll interval 5 s is outside "
                                 "10\u2013600 s"});
}

TEST_F(CheckConfigTest, LogsTheBaseUrlAndStopsWhenNoClientCanBeBuilt) {
  write_file(settings_path(), "{\"serviceUrl\": \"  https://time.example.com//  \"}");
  std::string built_for;
  // A returned text means failure and ends up in the log as it is. The URL is copied into a string
  // because the view may not stay valid after the call.
  ports.build_client = [&](std::string_view url) -> std::optional<std::string> {
    built_for = url;
    return "service unreachable: cannot build the HTTP client";
  };
  EXPECT_EQ(check_config(tmp.path(), Lang::En, CheckKeychain::No, ports), 1);
  // The builder gets the base URL, without the blanks and slashes that stand in the file.
  EXPECT_EQ(built_for, "https://time.example.com");
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{settings_ok(true, "https://time.example.com"),
                                      "ERROR kq_desktop_client::startup: service unreachable: "
                                      "cannot build the HTTP client"}));
}

TEST_F(CheckConfigTest, TokenFromTheEnvironmentTouchesNeitherFileNorKeychain) {
  ::setenv("KQ_MENUBAR_TOKEN", " secret-env-token ", 1);
  // Takes the token file's name for the default service, so any attempt to read it would end in an
  // error and status 1.
  fs::create_directories(tmp / "token-https___time_hourvane_app");  // would fail if read
  for (CheckKeychain check : {CheckKeychain::No, CheckKeychain::Yes}) {
    capture.clear();
    EXPECT_EQ(check_config(tmp.path(), Lang::En, check, ports), 0);
    // Comparing all lines also shows that the log names the variable but not its value.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  settings_ok(false),
                  "INFO kq_desktop_client::startup: device token from $KQ_MENUBAR_TOKEN"}));
  }
  EXPECT_EQ(backend->calls(), 0);
}

TEST_F(CheckConfigTest, TokenLookupOutcomes) {
  write_file(settings_path(), "{\"serviceUrl\": \"https://time.example.com/\"}");
  // Holds the state of keychain and token file, the expected exit status and the lines that follow
  // the settings line. A missing token or an unavailable keychain only warns and gives 0, while a
  // keychain error or an unreadable token file gives 1.
  struct Case {
    const char* name;
    std::optional<SecretError> keychain;
    bool item;
    bool token_file_is_folder;
    int status;
    std::vector<std::string> after_settings;
  };
  const Case cases[] = {
      {"nothing stored",
       std::nullopt,
       false,
       false,
       0,
       {"WARN kq_desktop_client::startup: no device token for https://time.example.com"}},
      {"keychain item",
       std::nullopt,
       true,
       false,
       0,
       {"INFO kq_desktop_client::startup: device token found"}},
      {"no keychain",
       SecretError{Failure::Unavailable, "no session bus"},
       false,
       false,
       0,
       {"DEBUG kq_desktop_client::keychain: no keychain and no token file error=no session bus",
        "WARN kq_desktop_client::startup: no device token for https://time.example.com"}},
      {"keychain error",
       SecretError{Failure::Error, "several keychain items match"},
       false,
       false,
       1,
       {"ERROR kq_desktop_client::startup: keychain access failed: several keychain items "
        "match"}},
      {"unreadable token file",
       std::nullopt,
       true,
       true,
       1,
       {"ERROR kq_desktop_client::startup: token file " + token_path().string() +
        ": Is a directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new backend keeps items and failures of one case out of the next. It has to be handed to
    // the ports again, which still hold the previous one.
    backend = std::make_shared<FakeSecretBackend>();
    ports.secrets = backend;
    backend->fail_with(c.keychain);
    // The item is stored without the trailing slash that the settings file has, so it is found
    // only if the lookup uses the base URL.
    if (c.item) backend->put("app.hourvane.menubar", "https://time.example.com", "secret-kc");
    // With an item in the keychain as well, this case shows that the token file is read first and
    // that its error is not covered up by the keychain.
    if (c.token_file_is_folder) fs::create_directories(token_path());
    capture.clear();
    EXPECT_EQ(check_config(tmp.path(), Lang::En, CheckKeychain::Yes, ports), c.status);
    std::vector<std::string> expected{settings_ok(true, "https://time.example.com")};
    expected.insert(expected.end(), c.after_settings.begin(), c.after_settings.end());
    EXPECT_EQ(capture.lines(), expected);
    // The check may report that a token exists, but its value must not reach the log.
    EXPECT_FALSE(capture.contains("secret-kc"));
    // Otherwise the folder would make later cases fail; if there is none, the call does nothing.
    fs::remove_all(token_path());
  }
}

TEST(LoadSettings, UnusableFileGivesDefaultsAndTheErrorText) {
  TempDir tmp;
  kq_log::Capture capture;
  auto store = *kq_desktop_client::settings::SettingsStore::create(tmp.path());
  write_file(store.path(), "{\"pollSeconds\": 60}");
  auto good = kq_desktop_client::startup::load_settings(store);
  EXPECT_EQ(good.settings.poll_seconds, 60u);
  EXPECT_EQ(good.error, std::nullopt);
  EXPECT_TRUE(capture.lines().empty());

  // The number itself is fine, but the comma before the closing brace is not JSON. The brace is
  // the 20th character, hence column 20 in the message.
  write_file(store.path(), "{\"pollSeconds\": 60,}");
  auto bad = kq_desktop_client::startup::load_settings(store);
  std::string text =
      "invalid settings in " + store.path().string() + ": trailing comma at line 1 column 20";
  // Nothing is rescued from a broken file: the poll interval is back at its default, not 60.
  EXPECT_EQ(bad.settings, kq_desktop_client::settings::Settings{});
  EXPECT_EQ(bad.error, text);
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"ERROR kq_desktop_client::startup: settings unusable, using "
                                     "defaults error=" +
                                     text});
  // The unusable file stays as it was, so the user can still repair it.
  EXPECT_EQ(kq_testing::read_file(store.path()), "{\"pollSeconds\": 60,}");
}

TEST(StartupFailed, LogsTheDisplayTextAlone) {
  kq_log::Capture capture;
  kq_desktop_client::startup::failed(kq_desktop_client::keychain::KeychainError(
      kq_desktop_client::keychain::KeychainError::FromEnv{"KQ_MENUBAR_TOKEN"}));
  ASSERT_EQ(capture.events().size(), 1u);
  // The error text is the message itself and not an extra field, unlike the error= field logged
  // for unusable settings.
  EXPECT_TRUE(capture.events()[0].fields.empty());
  EXPECT_EQ(capture.lines()[0],
            "ERROR kq_desktop_client::startup: the token comes from "
            "$KQ_MENUBAR_TOKEN and cannot be changed here");
}

}  // namespace
