/*
 * Drives the device token store through its lookup, store and removal paths, mostly against an
 * in-memory secret backend that can be told to fail. The fixture combines three inputs, an
 * environment variable, a token file in a temporary folder and the backend, and checks the result,
 * the number of backend calls and the captured log lines. A lookup asks the variable first, then
 * the file, then the keychain; storing goes to the keychain and turns to the file when no keychain
 * is available. The environment is process-wide, so tests have to clear the variable they set. The
 * last tests talk to a real Secret Service and run only when a private keyring is announced in the
 * environment.
 */
#include <gtest/gtest.h>
#include <kq_desktop_client/keychain.h>
#include <kq_desktop_client/secret.h>
#include <kq_log/capture.h>
#include <kq_testing/temp_dir.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>

#ifdef KQ_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace {

namespace fs = std::filesystem;
using kq_desktop_client::keychain::KeychainError;
using kq_desktop_client::keychain::TokenPlace;
using kq_desktop_client::keychain::TokenSource;
using kq_desktop_client::keychain::TokenStore;
using kq_desktop_client::secret::Failure;
using kq_desktop_client::secret::FakeSecretBackend;
using kq_desktop_client::secret::SecretError;
using kq_testing::read_file;
using kq_testing::TempDir;
using kq_testing::write_file;

// The override variable that the fixture's stores read. It belongs to the whole process, so a
// value left set would win over the file and the keychain in later lookups.
constexpr const char* kVar = "KQ_TEST_DEVICE_TOKEN";
constexpr std::string_view kService = "app.hourvane.menubar";
constexpr std::string_view kUrl = "https://time.example.com";
// The file name derived from kUrl: the colon and the two slashes give three underscores, and each
// dot gives one.
constexpr std::string_view kFileName = "token-https___time_example_com";

// What the keychain answers in a test case. Unavailable and Error must stay apart: the first lets
// the store go on with the token file, the second ends the operation with an error.
enum class Keychain { Found, NoEntry, Unavailable, Error };

class TokenStoreTest : public ::testing::Test {
 protected:
  // Cleared before and after each test, because a failed ASSERT leaves the test body early and
  // would skip an unsetenv at its end.
  void SetUp() override { ::unsetenv(kVar); }
  void TearDown() override { ::unsetenv(kVar); }

  // Builds a new store on each call, with the backend the fixture holds at that moment. The "cfg"
  // folder is not created here, so a test that puts a file there first has to create it.
  TokenStore store() const { return TokenStore(tmp.path() / "cfg", kVar, backend); }
  fs::path file() const { return tmp.path() / "cfg" / kFileName; }

  // Puts the backend into one state. NoEntry only lifts a failure and removes nothing, so an item
  // put earlier in the same test is still found; start from a new backend where the item must be
  // absent. The default password has blanks around it to show that a lookup returns it untrimmed.
  void keychain(Keychain state, std::string_view password = " kc-token ") {
    // Lifts the failure of an earlier call; otherwise Found and NoEntry would still answer with
    // it.
    backend->fail_with(std::nullopt);
    switch (state) {
      case Keychain::Found:
        backend->put(kService, kUrl, password);
        break;
      case Keychain::NoEntry:
        break;
      case Keychain::Unavailable:
        backend->fail_with(SecretError{Failure::Unavailable, "no session bus"});
        break;
      case Keychain::Error:
        backend->fail_with(SecretError{Failure::Error, "several keychain items match"});
        break;
    }
  }

  static unsigned mode_of(const fs::path& path) {
    // Zeroed so that a stat that fails leads to mode 0, which matches none of the expected modes.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: a regular file
    // with st_mode 0100600 gives 0600.
    return info.st_mode & 07777;
  }

  TempDir tmp;
  // Shared with the stores, so a state set after a store was built still reaches it. Replacing the
  // pointer does not: a store that exists already keeps the earlier backend.
  std::shared_ptr<FakeSecretBackend> backend = std::make_shared<FakeSecretBackend>();
  kq_log::Capture capture;
};

TEST_F(TokenStoreTest, SourceIsEnvOnlyForANonBlankUtf8Value) {
  struct Case {
    const char* value;  // nullptr: unset
    TokenSource source;
  };
  // Unset, empty, blank and undecodable values all count as no override; the bytes 0xff and 0xfe
  // cannot occur in UTF-8. Blanks around a real token do not disqualify it.
  const Case cases[] = {{nullptr, TokenSource::Keychain},
                        {"", TokenSource::Keychain},
                        {" \t\n", TokenSource::Keychain},
                        {"\xff\xfe", TokenSource::Keychain},
                        {" tok ", TokenSource::Env}};
  for (const Case& c : cases) {
    if (c.value)
      ::setenv(kVar, c.value, 1);
    else
      ::unsetenv(kVar);
    EXPECT_EQ(store().source(), c.source) << (c.value ? c.value : "<unset>");
  }
}

TEST_F(TokenStoreTest, FileNameReplacesEveryOtherCharacterByOneUnderscore) {
  // Only names are computed here, so the folder does not have to exist.
  TokenStore s("/cfg", kVar, backend);
  // Letters keep their case, so the name is not folded the way host names could be.
  EXPECT_EQ(s.file_path("https://Time.Example.com"), "/cfg/token-https___Time_Example_com");
  // Blanks at both ends and the trailing slashes go first, then the rest is replaced character by
  // character. The two-byte ä gives one underscore and the space another, hence "z__hlen".
  EXPECT_EQ(s.file_path("  https://a-b.c:8443/zä hlen///\n"),
            "/cfg/token-https___a_b_c_8443_z__hlen");
  // Blanks and trailing slashes do not matter; a dot against a hyphen shares the file.
  EXPECT_EQ(s.file_path(" https://a.b/ "), s.file_path("https://a-b"));
  // An empty folder gives a relative name, without a slash in front.
  EXPECT_EQ(TokenStore("", kVar, backend).file_path("x"), "token-x");
}

TEST_F(TokenStoreTest, LoadOrderAcrossEnvFileAndKeychain) {
  // One lookup: the three sources, and either the expected token or the expected error text. With
  // neither, the lookup must succeed and report that there is no token.
  struct Case {
    const char* name;
    const char* env;                  // nullptr: unset
    std::optional<std::string> file;  // content of the token file
    Keychain keychain;
    std::optional<std::string> token;  // expected
    std::optional<std::string> error;  // expected display text instead
    // Whether the lookup gets as far as the keychain, checked through the backend's call count.
    bool asks_keychain;
    std::vector<std::string> log;
  };
  // Names the fixture's folder, while each case runs in a folder of its own; the loop swaps the
  // path before comparing.
  const std::string file_error = "token file " + (tmp.path() / "cfg" / kFileName).string() +
                                 ": stream did not contain valid UTF-8";
  const Case cases[] = {
      {"env wins over everything",
       " env-token\n",
       "file-token",
       Keychain::Found,
       "env-token",
       std::nullopt,
       false,
       {}},
      {"blank env falls through",
       "  ",
       "file-token\n",
       Keychain::Found,
       "file-token",
       std::nullopt,
       false,
       {}},
      {"file wins over keychain",
       nullptr,
       " file-token\n",
       Keychain::Found,
       "file-token",
       std::nullopt,
       false,
       {}},
      {"keychain password untrimmed",
       nullptr,
       std::nullopt,
       Keychain::Found,
       " kc-token ",
       std::nullopt,
       true,
       {}},
      {"blank file counts as none",
       nullptr,
       "\n",
       Keychain::Found,
       " kc-token ",
       std::nullopt,
       true,
       {}},
      {"no entry", nullptr, std::nullopt, Keychain::NoEntry, std::nullopt, std::nullopt, true, {}},
      {"unavailable",
       nullptr,
       "",
       Keychain::Unavailable,
       std::nullopt,
       std::nullopt,
       true,
       {"DEBUG kq_desktop_client::keychain: no keychain and no token file "
        "error=no session bus"}},
      {"keychain error",
       nullptr,
       std::nullopt,
       Keychain::Error,
       std::nullopt,
       "keychain access failed: several keychain items match",
       true,
       {}},
      {"file not utf-8",
       nullptr,
       std::string("tok\xff"),
       Keychain::Found,
       std::nullopt,
       file_error,
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that a token file written for one case cannot answer the
    // lookup of the next.
    TempDir fresh;
    if (c.env)
      ::setenv(kVar, c.env, 1);
    else
      ::unsetenv(kVar);
    auto s = TokenStore(fresh.path(), kVar, backend);
    if (c.file) write_file(fresh.path() / kFileName, *c.file);
    // A new backend starts without items and with a call count of zero. The store has to be built
    // again after this, since the one above holds the earlier backend.
    backend = std::make_shared<FakeSecretBackend>();
    s = TokenStore(fresh.path(), kVar, backend);
    keychain(c.keychain);
    capture.clear();
    // The added slash shows that the URL is normalised before the lookup: the item was put under
    // kUrl without it.
    auto loaded = s.load(std::string(kUrl) + "/");
    if (c.error) {
      ASSERT_FALSE(loaded.ok());
      std::string expected = *c.error;
      // Turns "<tmp>/cfg/token-..." into "<fresh>/token-...". The 4 is the length of "/cfg", which
      // the case's own folder does not have. The keychain error contains no path, so nothing is
      // found and its text stays as it is.
      size_t at = expected.find(tmp.path().string());
      if (at != std::string::npos)
        expected.replace(at, tmp.path().string().size() + 4, fresh.path().string());
      EXPECT_EQ(loaded.error().display(), expected);
    } else {
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      EXPECT_EQ(*loaded, c.token);
    }
    // Putting the item in place is not counted: the case where the variable wins has an item and
    // still expects 0.
    EXPECT_EQ(backend->calls(), c.asks_keychain ? 1 : 0);
    EXPECT_EQ(capture.lines(), c.log);
  }
}

TEST_F(TokenStoreTest, UnreadableFileStopsTheLookupEvenWithAKeychainItem) {
  fs::create_directories(file());  // a folder where the file should be: reading fails
  keychain(Keychain::Found);
  auto loaded = store().load(kUrl);
  ASSERT_FALSE(loaded.ok());
  // The error carries the path and the system's reason, and display() joins the two after "token
  // file".
  EXPECT_EQ(loaded.error(), KeychainError(KeychainError::TokenFile{file(), "Is a directory"}));
  EXPECT_EQ(loaded.error().display(), "token file " + file().string() + ": Is a directory");
  // A file that exists but cannot be read ends the lookup; passing on to the keychain would return
  // an item while hiding the broken file.
  EXPECT_EQ(backend->calls(), 0);
}

TEST_F(TokenStoreTest, FileNameTooLongCountsAsNoFile) {
  std::string url = "https://example.com/" + std::string(300, 'a');
  // The keychain item is keyed by the URL itself and not by a file name derived from it, so the
  // length does not matter there.
  backend->put(kService, url, "kc-token");
  auto loaded = store().load(url);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, "kc-token");
}

TEST_F(TokenStoreTest, StoreWithAWorkingKeychainReplacesTheFile) {
  fs::create_directories(file().parent_path());
  write_file(file(), "old-token");
  // Blanks and slashes around the URL and blanks around the token are dropped before writing, so
  // the item is found under the plain kUrl.
  auto placed = store().store(" https://time.example.com// ", "  new-token\n");
  ASSERT_TRUE(placed.ok()) << placed.error();
  EXPECT_EQ(*placed, TokenPlace::Keychain);
  EXPECT_EQ(backend->get(kService, kUrl), "new-token");
  // The file has to go, because a lookup reads it before the keychain and would go on returning
  // the old token. The log line below quotes the account as the caller passed it, not the
  // normalised form.
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"INFO kq_desktop_client::keychain: device token stored in the "
                                     "keychain account=\" https://time.example.com// \""});
}

TEST_F(TokenStoreTest, StoreWithoutKeychainWritesAPrivateFileAtomically) {
  keychain(Keychain::Unavailable);
  // The first round starts without file or folder, so the store creates both. The second replaces
  // a longer file with mode 0644: reusing it in place could keep its mode or the tail of its text.
  for (bool old_file_was_wide : {false, true}) {
    if (old_file_was_wide) {
      write_file(file(), "a much longer old token that must not survive in part");
      ::chmod(file().c_str(), 0644);
    }
    capture.clear();
    auto placed = store().store(kUrl, "\tnew-token ");
    ASSERT_TRUE(placed.ok()) << placed.error();
    EXPECT_EQ(*placed, TokenPlace::File);
    EXPECT_EQ(read_file(file()), "new-token");
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_EQ(mode_of(file().parent_path()), 0700u);  // created by the store
    // Only the token file: no temporary sibling is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
              1);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"WARN kq_desktop_client::keychain: no keychain, token "
                                       "stored in a private file error=no session bus path=" +
                                       file().string()});
  }
  // And the next lookup finds it.
  EXPECT_EQ(*store().load(kUrl), "new-token");
}

TEST_F(TokenStoreTest, StoreFailuresChangeNothing) {
  // A keychain error: neither the item nor the file is written.
  keychain(Keychain::Error);
  // Only a missing keychain leads to the file. After a keychain error not even the folder is
  // created.
  auto placed = store().store(kUrl, "tok");
  ASSERT_FALSE(placed.ok());
  EXPECT_EQ(placed.error().display(), "keychain access failed: several keychain items match");
  EXPECT_FALSE(fs::exists(file().parent_path()));

  // The override variable in force.
  ::setenv(kVar, "env-token", 1);
  // The keychain would accept a write again, so the refusal that follows comes from the variable
  // alone.
  keychain(Keychain::NoEntry);
  placed = store().store(kUrl, "tok");
  ASSERT_FALSE(placed.ok());
  EXPECT_EQ(placed.error().display(),
            "the token comes from $KQ_TEST_DEVICE_TOKEN and cannot be changed here");
  EXPECT_EQ(backend->calls(), 1);  // only the first attempt reached the keychain
  ::unsetenv(kVar);

  // No keychain and a token file that cannot be written (a folder stands in its way).
  keychain(Keychain::Unavailable);
  fs::create_directories(file());
  // The capture is not cleared in this test, so the single line expected at the end also shows
  // that the two refusals before logged nothing.
  placed = store().store(kUrl, "tok");
  ASSERT_FALSE(placed.ok());
  ASSERT_NE(placed.error().as<KeychainError::TokenFile>(), nullptr);
  EXPECT_EQ(placed.error().as<KeychainError::TokenFile>()->path, file());
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
            1);
  // The keychain was passed over, and that is said even though the file then failed.
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"WARN kq_desktop_client::keychain: no keychain, token "
                                     "stored in a private file error=no session bus path=" +
                                     file().string()});
}

TEST_F(TokenStoreTest, BlankTokenRemovesItemAndFile) {
  struct Case {
    Keychain keychain;
    bool file_present;
    std::optional<std::string> error;
  };
  // A blank token means removal. An absent item, an absent file and a missing keychain all count
  // as success; only a keychain error is reported.
  const Case cases[] = {
      {Keychain::Found, true, std::nullopt},
      {Keychain::NoEntry, false, std::nullopt},
      {Keychain::Unavailable, true, std::nullopt},
      {Keychain::Error, true, "keychain access failed: several keychain items match"},
  };
  for (const Case& c : cases) {
    backend = std::make_shared<FakeSecretBackend>();
    keychain(c.keychain);
    fs::create_directories(file().parent_path());
    if (c.file_present) write_file(file(), "old");
    capture.clear();
    auto placed = store().store(kUrl, " \n");
    if (c.error) {
      ASSERT_FALSE(placed.ok());
      EXPECT_EQ(placed.error().display(), *c.error);
      // The file stays when the keychain fails, so a failed removal does not take away half of
      // what was stored.
      EXPECT_TRUE(fs::exists(file()));
    } else {
      ASSERT_TRUE(placed.ok()) << placed.error();
      // Removal reports Keychain as the place even where no keychain was available.
      EXPECT_EQ(*placed, TokenPlace::Keychain);
      EXPECT_EQ(backend->get(kService, kUrl), std::nullopt);
      EXPECT_FALSE(fs::exists(file()));
    }
    EXPECT_TRUE(capture.lines().empty());
    // The error case leaves its file behind. Removing a path that does not exist is no error, so
    // this suits the other cases too.
    fs::remove(file());
  }
}

TEST_F(TokenStoreTest, UrlsThatDifferOnlyInPunctuationShareTheFileButNotTheItem) {
  // Both URLs give the name "token-https___a_b", but the keychain keeps them as two accounts.
  backend->put(kService, "https://a.b", "dot");
  backend->put(kService, "https://a-b", "hyphen");
  EXPECT_EQ(*store().load(" https://a.b/ "), "dot");
  EXPECT_EQ(*store().load("https://a-b"), "hyphen");
  keychain(Keychain::Unavailable);
  ASSERT_TRUE(store().store("https://a.b", "file-token").ok());
  // The token stored for a.b answers for a-b, because both lookups open the same file and a file
  // comes before the keychain.
  EXPECT_EQ(*store().load("https://a-b"), "file-token");
}

TEST_F(TokenStoreTest, TheTokenIsInNoLogEventNorErrorText) {
  const std::string token = "SECRET-token-4711";
  std::vector<std::string> texts;
  for (Keychain state :
       {Keychain::Found, Keychain::NoEntry, Keychain::Unavailable, Keychain::Error}) {
    keychain(state, token);
    auto placed = store().store(kUrl, token);
    if (!placed) texts.push_back(placed.error().display());
    auto loaded = store().load(kUrl);
    if (!loaded) texts.push_back(loaded.error().display());
    // Only the Unavailable round writes a file. If it stayed, the Error round's lookup would read
    // it and never produce the keychain's error text.
    fs::remove(file());
  }
  ::setenv(kVar, token.c_str(), 1);
  auto refused = store().store(kUrl, token);
  ASSERT_FALSE(refused.ok());
  texts.push_back(refused.error().display());
  // Without any log line the search below would pass while checking nothing.
  EXPECT_FALSE(capture.lines().empty());
  for (const auto& line : capture.lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
  for (const auto& text : texts) EXPECT_EQ(text.find(token), std::string::npos) << text;
}

TEST(KeychainRemoveFile, MissingIsSuccessOtherFailuresNameThePath) {
  TempDir tmp;
  EXPECT_TRUE(kq_desktop_client::keychain::remove_file(tmp / "absent").ok());
  fs::create_directories(tmp / "folder");
  // Unlinking a folder fails with EISDIR on Linux, which gives the text expected below.
  auto removed = kq_desktop_client::keychain::remove_file(tmp / "folder");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().display(),
            "token file " + (tmp / "folder").string() + ": Is a directory");
}

// The real Secret Service: only against the private keyring that tests/with-keyring starts, never
// a user's own.
TEST(SecretService, RoundTripAgainstAPrivateKeyring) {
  using kq_desktop_client::secret::system_backend;
  if (!kq_desktop_client::secret::has_secret_service_support()) {
    GTEST_SKIP() << "built without libsecret";
  }
  if (std::getenv("KQ_PRIVATE_KEYRING") == nullptr) {
    GTEST_SKIP() << "needs a private Secret Service: run through tests/with-keyring";
  }
  auto backend = system_backend();
  // Differs from the service name the token store uses, so the direct calls here and the store
  // calls further down touch separate items although the account is the same.
  const std::string service = "app.hourvane.menubar.test";
  const std::string account = "https://time.example.com";
  auto absent = backend->read(service, account);
  ASSERT_FALSE(absent.ok());
  ASSERT_EQ(absent.error().failure, Failure::NoEntry) << absent.error().description;

  ASSERT_TRUE(backend->write(service, account, "first").ok());
  ASSERT_TRUE(backend->write(service, account, "second ä").ok());  // replaces
  auto read = backend->read(service, account);
  ASSERT_TRUE(read.ok()) << read.error().description;
  EXPECT_EQ(*read, "second ä");

  // Writing bytes that are not UTF-8 succeeds; reading them back must be an error and not a
  // missing entry.
  ASSERT_TRUE(backend->write(service, account + "/other", std::string("\xff\xfe")).ok());
  auto not_text = backend->read(service, account + "/other");
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error().failure, Failure::Error);

  ASSERT_TRUE(backend->remove(service, account).ok());
  auto removed = backend->read(service, account);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().failure, Failure::NoEntry);
  // The backend reports a second removal as NoEntry. Treating that as success is left to the token
  // store, as the blank token at the end shows.
  auto again = backend->remove(service, account);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().failure, Failure::NoEntry);

  // Through the token store: the item is the one it reads.
  TempDir tmp;
  TokenStore store(tmp.path(), "KQ_TEST_UNSET_TOKEN_VAR", backend);
  ASSERT_EQ(*store.store(account, "stored-token"), TokenPlace::Keychain);
  EXPECT_EQ(*backend->read("app.hourvane.menubar", account), "stored-token");
  EXPECT_EQ(*store.load(account + "/"), "stored-token");
  ASSERT_EQ(*store.store(account, ""), TokenPlace::Keychain);
  EXPECT_EQ(*store.load(account), std::nullopt);
}

#ifdef KQ_HAVE_LIBSECRET
// Unlocks a collection of the private keyring when it goes out of scope, without a prompt:
// gnome-keyring takes the password through its own interface, wrapped in a "plain" session of the
// same bus connection. The password is the one tests/with-keyring starts the keyring with.
class UnlockAtScopeEnd {
 public:
  explicit UnlockAtScopeEnd(std::string collection) : collection_(std::move(collection)) {}
  // Also runs when an ASSERT ends the test early. A destructor cannot return a result, so a failed
  // unlock is recorded as a test failure.
  ~UnlockAtScopeEnd() {
    if (const std::string failed = unlock(); !failed.empty())
      ADD_FAILURE() << "the keyring stays locked: " << failed;
  }
  UnlockAtScopeEnd(const UnlockAtScopeEnd&) = delete;
  UnlockAtScopeEnd& operator=(const UnlockAtScopeEnd&) = delete;

 private:
  // The error, empty on success.
  std::string unlock() const {
    static constexpr const char* kDest = "org.freedesktop.secrets";
    static constexpr char kPassword[] = "pw";
    GError* error = nullptr;
    // Takes the message of the latest failed call and clears the error, since GLib expects the
    // pointer to be null before it is passed to another call.
    const auto failure = [&error] {
      std::string text = error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      return text;
    };
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return failure();
    // The "plain" algorithm needs no key exchange, so its input is an empty string. The reply
    // holds an output variant and the object path of the new session.
    GVariant* opened = g_dbus_connection_call_sync(
        bus, kDest, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (opened == nullptr) {
      g_object_unref(bus);
      return failure();
    }
    GVariant* output = nullptr;
    const char* session = nullptr;
    // "v" hands over a reference that must be released, while "&o" only points into the reply. The
    // path is therefore copied before the reply is released.
    g_variant_get(opened, "(v&o)", &output, &session);
    const std::string session_path = session;
    g_variant_unref(output);
    g_variant_unref(opened);

    // C++ has no arrays of length zero, so one element is declared and a length of 0 is passed: a
    // plain session has no parameters.
    static constexpr guchar kNoParameters[1] = {0};
    // A Secret Service secret: session, parameters, value and content type. The length sizeof - 1
    // leaves out the terminating NUL, which would otherwise count as part of the password. The new
    // variant is floating, and the call below takes it over.
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session_path.c_str(),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kNoParameters, 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword, sizeof kPassword - 1, 1),
        "text/plain");
    GVariant* unlocked = g_dbus_connection_call_sync(
        bus, kDest, "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", collection_.c_str(), secret), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &error);
    std::string result;
    if (unlocked == nullptr) {
      result = failure();
    } else {
      g_variant_unref(unlocked);
    }
    // The outcome of closing is ignored, because the result of the unlock is already settled.
    GVariant* closed = g_dbus_connection_call_sync(
        bus, kDest, session_path.c_str(), "org.freedesktop.Secret.Session", "Close", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (closed != nullptr) g_variant_unref(closed);
    g_object_unref(bus);
    return result;
  }

  // A copy of the object path, since the proxy it came from is released long before the destructor
  // needs it.
  std::string collection_;
};

// A locked keyring answers a plain lookup with "nothing" and a plain clear with FALSE while the
// item stays: neither may pass for "no entry" or success. The keyring is unlocked again at the
// end, so the other Secret Service tests pass in any order.
TEST(SecretService, LockedKeyringIsNeitherNoEntryNorRemoved) {
  if (std::getenv("KQ_PRIVATE_KEYRING") == nullptr) {
    GTEST_SKIP() << "needs a private Secret Service: run through tests/with-keyring";
  }
  auto backend = kq_desktop_client::secret::system_backend();
  const std::string service = "app.hourvane.menubar";  // the store's own service
  const std::string account = "https://locked.example.com";
  ASSERT_TRUE(backend->write(service, account, "kept").ok());

  GError* error = nullptr;
  SecretService* connection = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_EQ(error, nullptr);
  SecretCollection* collection = secret_collection_for_alias_sync(
      connection, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_EQ(error, nullptr);
  // Set up before the lock, so that any ASSERT after it still leaves the keyring unlocked for the
  // other tests.
  const UnlockAtScopeEnd unlock_again(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)));
  GList* objects = g_list_append(nullptr, collection);
  secret_service_lock_sync(connection, objects, nullptr, nullptr, &error);
  // Everything is released before the error is checked, so a failed ASSERT leaks nothing. Freeing
  // the list does not release the collection in it.
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(connection);
  ASSERT_EQ(error, nullptr);

  auto read = backend->read(service, account);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().failure, Failure::Unavailable) << read.error().description;
  auto removed = backend->remove(service, account);
  ASSERT_FALSE(removed.ok());
  // Error here and not Unavailable, because the token store counts removal without a keychain as
  // success: it would then claim that the token is gone while the item stays in the locked
  // keyring.
  EXPECT_EQ(removed.error().failure, Failure::Error) << removed.error().description;
  auto written = backend->write(service, account, "new");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().failure, Failure::Unavailable) << written.error().description;

  // The token store falls back to its file and reports the failed removal.
  TempDir tmp;
  TokenStore store(tmp.path(), "KQ_TEST_UNSET_TOKEN_VAR", backend);
  // The locked write counts as an unavailable keychain, so the token goes to the file. The removal
  // that follows must fail, as the item is still there.
  EXPECT_EQ(*store.store("https://locked.example.com", "file-token"), TokenPlace::File);
  EXPECT_FALSE(store.store("https://locked.example.com", "").ok());
}
#endif

}  // namespace
