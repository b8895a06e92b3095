// The root component on a manual clock with the recording window and page host: the shell, the
// message bar, the banners, the start-up hook and its clock, and the consumers it starts, against
// the fake service.
#include <gtest/gtest.h>
#include <kq_core/env.h>
#include <kq_core/instant.h>
#include <kq_core/wire.h>
#include <kq_desktop_client/secret.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/app.h>
#include <kq_menubar/ui/banners.h>
#include <kq_menubar/ui/startup.h>
#include <kq_menubar/ui/tray_hooks.h>
#include <kq_menubar/window.h>
#include <kq_platform/fake_status_item.h>
#include <kq_platform/fake_window.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_testing/fake_service.h>
#include <kq_web/render.h>
#include <kq_web/web_host.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "child.h"

namespace kq_menubar::testing {
namespace {

namespace rx = kq_runtime::reactive;
using namespace std::chrono_literals;
using kq_desktop_client::conn::ConnectionState;
using kq_desktop_client::notice::Notice;
using kq_web::html::Event;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KQ_FIXTURES_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// TZ for one test; the C library reads it again at the next zone look-up.
class ScopedTz {
 public:
  explicit ScopedTz(const char* value) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", value, 1);
  }
  ~ScopedTz() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  std::optional<std::string> old_;
};

kq_core::proto::StateView running_state() {
  return kq_core::wire::decode<kq_core::proto::StateView>(fixture("state_full.json")).value();
}

// App mounted as the program mounts it, with a settings folder of its own (holding the token
// file) pointed at the fake service.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.on("GET", "/api/v1/state", kq_testing::Answer::json(fixture("state_full.json")));
    service.on("GET", "/api/v1/activity", kq_testing::Answer::json(fixture("activity.json")));
    service.on("GET", "/api/v1/versions", kq_testing::Answer::json(fixture("versions.json")));
    window->set_visibility_handler([this](bool visible) { renderer.set_visible(visible); });
  }

  Startup startup() const {
    kq_desktop_client::settings::Settings settings;
    settings.service_url = service.base_url() + "/";
    return Startup{kq_desktop_client::settings::SettingsStore::create(dir.path()).value(),
                   settings,
                   std::nullopt,
                   kq_desktop_client::keychain::TokenSource::Keychain,
                   kq_i18n::Lang::En,
                   false};
  }
  void token_file(const std::string& token) const {
    const std::string url = service.base_url();
    std::string name = "token-";
    for (char c : url) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    write_file(dir / name, token);
  }

  void mount(Startup s) {
    runtime.root().provide(std::move(s));
    runtime.root().provide(Window(window));
    runtime.root().provide(ui::startup::Secrets{secrets});
    runtime.root().provide(ui::tray_hooks::StatusItemMaker{
        []() -> kq_core::Result<ui::tray_hooks::StatusItem, std::string> {
          return ui::tray_hooks::StatusItem(
              std::make_shared<kq_platform::fake_status_item::FakeStatusItem>());
        }});
    runtime.root().provide(
        ui::AppObserver{[this](const Shared& s, const poll::Sender& p, const actions::Sender&) {
          shared.emplace(s);
          poll.emplace(p);
        }});
    renderer.mount(ui::App);
    ASSERT_TRUE(shared);
  }

  // The main thread's work, without moving the clock, until `done` (waiting for the network).
  void settle(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      executor.run_until_idle();
      if (done()) return;
      if (std::chrono::steady_clock::now() > give_up)
        throw std::runtime_error("not settled; " + seen());
      std::this_thread::sleep_for(200us);
    }
  }
  // What a wait that gave up saw.
  std::string seen() const {
    std::string out = "token: " + shared->token.peek().value_or("(none)");
    out += ", state: " + std::string(shared->state.peek() ? "shown" : "none");
    out += ", connection: " + shared->conn.peek().problem(kq_i18n::Lang::En).value_or("fine");
    out += ", requests:";
    for (const auto& r : service.requests()) out += " " + r.method + " " + r.path;
    return out;
  }
  void run() { executor.run_until_idle(); }
  // A page event against the newest rendering.
  void click(const std::string& id) {
    ASSERT_TRUE(host.send({Event::Click, id, "", renderer.sequence()}));
    run();
  }
  std::string markup() const { return kq_web::html::to_html(*renderer.tree()); }
  bool shows(std::string_view text) const { return markup().find(text) != std::string::npos; }
  size_t socket_opens() const {
    size_t n = 0;
    for (const auto& r : service.requests()) n += r.path == "/api/v1/events";
    return n;
  }

  TempDir dir;
  kq_testing::FakeService service;
  kq_runtime::clock::ManualClock clock;
  kq_runtime::executor::Executor executor{clock};
  rx::Runtime runtime{executor};
  kq_web::web_host::FakeWebHost host;
  kq_web::render::Renderer renderer{runtime, host};
  std::shared_ptr<kq_platform::fake_window::FakeWindow> window =
      std::make_shared<kq_platform::fake_window::FakeWindow>();
  std::shared_ptr<kq_desktop_client::secret::FakeSecretBackend> secrets =
      std::make_shared<kq_desktop_client::secret::FakeSecretBackend>();
  std::optional<Shared> shared;
  std::optional<poll::Sender> poll;
};

TEST_F(AppTest, ShellHasFourTabsAThemeWordAndACloseButtonThatOnlyHides) {
  mount(startup());
  window->show();
  run();
  EXPECT_TRUE(shows(R"(<div class=" flex h-screen w-screen flex-col)")) << markup();
  for (const char* label : {">Overview<", ">Book<", ">Activity<", ">Settings<"})
    EXPECT_TRUE(shows(label)) << label;
  EXPECT_TRUE(shows(R"(title="Close" aria-label="Close")"));

  // The tab buttons select their tab, the current one again too.
  for (uint8_t tab : {2, 2, 3, 0}) {
    click("root/tab-" + std::to_string(tab) + "/select:click");
    EXPECT_EQ(shared->tab.peek(), tab);
  }
  const std::string active = "border-blue-600 font-medium text-blue-700";
  EXPECT_NE(markup().find(active), std::string::npos);
  EXPECT_EQ(markup().find(active), markup().rfind(active));  // one tab is active

  for (auto [theme, word] : {std::pair{kq_core::settings::Theme::Light, "light"},
                             std::pair{kq_core::settings::Theme::Dark, "dark"}}) {
    auto settings = shared->settings.peek();
    settings.theme = theme;
    shared->settings.set(settings);
    run();
    EXPECT_TRUE(shows(std::string(R"(<div class=")") + word + " flex h-screen")) << word;
  }

  // The close button hides the window; the flag follows at the clock's next cycle.
  shared->window_open.set(true);
  click("root/close:click");
  EXPECT_FALSE(window->visible());
  EXPECT_TRUE(shared->window_open.peek());
  executor.advance(1s);
  EXPECT_FALSE(shared->window_open.peek());
}

TEST_F(AppTest, NoticeBarIsAButtonNamedByTheTextInItsColourAndPressingItDismisses) {
  mount(startup());
  window->show();
  run();
  EXPECT_FALSE(shows("menu-dismiss"));
  EXPECT_FALSE(shows(R"(title="Dismiss")"));
  for (bool is_error : {true, false}) {
    shared->notice.set(Notice{"<b>nope</b> & more", is_error});
    run();
    // A button, so the keyboard reaches and presses it; its text is its accessible name (no
    // label of its own), the dismiss hint its description.
    const std::string colour = is_error ? "bg-red-100 px-2 py-1 text-left text-red-800 "
                                          "dark:bg-red-950 dark:text-red-200"
                                        : "bg-emerald-100 px-2 py-1 text-left text-emerald-800 "
                                          "dark:bg-emerald-950 dark:text-emerald-200";
    EXPECT_TRUE(shows(R"(<button type="button" class="mx-3 mt-2 cursor-pointer rounded )" + colour +
                      R"(" title="Dismiss" data-kq-click="root/notice/dismiss:click">)"
                      "&lt;b&gt;nope&lt;/b&gt; &amp; more</button>"))
        << markup();
    click("root/notice/dismiss:click");
    EXPECT_EQ(shared->notice.peek(), std::nullopt);
    EXPECT_FALSE(shows(R"(title="Dismiss")"));
  }
}

TEST_F(AppTest, TokenLookupStartsTheFirstPollAndTheEventSocketFollowsTheConnectionKey) {
  token_file("device-token\n");
  mount(startup());
  // The token is found, the first poll fills the state, and the socket is opened for it. The
  // first reconnect command is read either before the token lookup has answered (no client, so
  // one opening follows the token) or after it (a client at once, replaced by the one the token's
  // arrival asks for): one opening or two, never one without the token.
  settle([&] { return shared->state.peek().has_value() && shared->live.peek(); });
  EXPECT_EQ(shared->token.peek(), "device-token");
  EXPECT_TRUE(std::holds_alternative<ConnectionState::Connected>(shared->conn.peek()));
  const size_t opened = socket_opens();
  EXPECT_TRUE(opened == 1 || opened == 2) << opened;
  for (const auto& r : service.requests()) {
    if (r.path == "/api/v1/events") {
      EXPECT_EQ(r.header("authorization"), "Bearer device-token");
    }
  }

  // Only a change of the base URL or the token reconnects: poll seconds, theme and a URL that
  // differs in white space and trailing slashes do not.
  auto settings = shared->settings.peek();
  settings.poll_seconds = 90;
  settings.theme = kq_core::settings::Theme::Dark;
  settings.service_url = "  " + service.base_url() + "//  ";
  shared->settings.set(settings);
  run();
  shared->token.set("other-token");
  // The new connection is up and the poll it asks for has stored its document (the activity
  // request follows the document's).
  const auto with_new_token = [&](const std::string& path) {
    size_t n = 0;
    for (const auto& r : service.requests())
      n += r.path == path && r.header("authorization") == "Bearer other-token";
    return n;
  };
  settle([&] {
    return with_new_token("/api/v1/events") == 1 && shared->live.peek() &&
           with_new_token("/api/v1/activity") > 0;
  });

  // An announcement asks for a poll, which brings the service's changed document, and opens no
  // socket.
  auto changed = running_state();
  changed.preferences.minutes_per_day = kq_core::Minutes{420};
  service.on("GET", "/api/v1/state", kq_testing::Answer::json(kq_core::wire::encode(changed)));
  service.push(R"({"type":"changed","kinds":["state"]})");
  settle([&] { return shared->state.peek() == changed; });
  EXPECT_EQ(with_new_token("/api/v1/events"), 1u);
  EXPECT_EQ(socket_opens(), opened + 1);
}

TEST_F(AppTest, ShowWindowOpensTheWindowOnTheOverviewOnce) {
  for (bool show : {false, true}) {
    SCOPED_TRACE(show);
    Startup s = startup();
    s.show_window = show;
    window = std::make_shared<kq_platform::fake_window::FakeWindow>();
    window->set_visibility_handler([this](bool visible) { renderer.set_visible(visible); });
    mount(std::move(s));
    shared->tab.set(2);  // before the queued action runs
    executor.advance(1s);
    EXPECT_EQ(std::count(window->calls().begin(), window->calls().end(), "show"), show ? 1 : 0);
    EXPECT_EQ(window->visible(), show);
    EXPECT_EQ(shared->tab.peek(), show ? 0 : 2);
  }
}

TEST_F(AppTest, NothingIsPushedWhileHiddenAndTheClockMovesTheRunningTime) {
  mount(startup());
  // Without a token the first poll finds no client; after it nothing else changes by itself.
  settle([&] { return !std::holds_alternative<ConnectionState::Connecting>(shared->conn.peek()); });
  shared->state.set(running_state());
  window->show();
  run();
  const std::string before = markup();
  const size_t pushes = host.applied().size();
  executor.advance(1s);
  EXPECT_NE(markup(), before);  // a running time moved
  EXPECT_EQ(host.applied().size(), pushes + 1);

  window->hide();
  executor.advance(5s);
  run();
  EXPECT_EQ(host.applied().size(), pushes + 1);
  window->show();
  run();
  EXPECT_EQ(host.applied().size(), pushes + 2);
  window->hide();
  executor.advance(5s);
  shared->notice.set(Notice{"while hidden", false});
  run();
  EXPECT_EQ(host.applied().size(), pushes + 2);
  window->show();
  run();
  EXPECT_EQ(host.applied().size(), pushes + 3);
  EXPECT_NE(host.applied().back().html.str().find("while hidden"), std::string::npos);
}

// The start-up hook's pieces on their own: the shared state in the runtime's root scope.
class StartupHook : public ::testing::Test {
 protected:
  Shared make(const std::string& url) {
    kq_desktop_client::settings::Settings settings;
    settings.service_url = url;
    rx::ScopeGuard guard(runtime.root());
    return Shared::create(
        Startup{kq_desktop_client::settings::SettingsStore::create(dir.path()).value(), settings,
                std::nullopt, kq_desktop_client::keychain::TokenSource::Keychain, kq_i18n::Lang::En,
                false});
  }
  void settle(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (executor.run_until_idle(), !done()) {
      if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error("not settled");
      std::this_thread::sleep_for(200us);
    }
  }

  TempDir dir;
  kq_runtime::clock::ManualClock clock;
  kq_runtime::executor::Executor executor{clock};
  rx::Runtime runtime{executor};
  std::shared_ptr<kq_desktop_client::secret::FakeSecretBackend> secrets =
      std::make_shared<kq_desktop_client::secret::FakeSecretBackend>();
};

// A keychain whose read waits until the test lets it answer.
class GatedSecrets final : public kq_desktop_client::secret::SecretBackend {
 public:
  using SecretError = kq_desktop_client::secret::SecretError;
  explicit GatedSecrets(std::optional<std::string> password) : password_(std::move(password)) {}
  kq_core::Result<std::string, SecretError> read(std::string_view, std::string_view) override {
    std::unique_lock lock(mutex_);
    open_.wait(lock, [&] { return opened_; });
    if (password_) return *password_;
    return kq_core::Err(SecretError{kq_desktop_client::secret::Failure::NoEntry, "no item"});
  }
  kq_core::Result<void, SecretError> write(std::string_view, std::string_view,
                                           std::string_view) override {
    return kq_core::Err(SecretError{kq_desktop_client::secret::Failure::Error, "read only"});
  }
  kq_core::Result<void, SecretError> remove(std::string_view, std::string_view) override {
    return kq_core::Err(SecretError{kq_desktop_client::secret::Failure::Error, "read only"});
  }
  void open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    open_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  bool opened_ = false;
  std::optional<std::string> password_;
};

TEST_F(StartupHook, TokenLookupKeepsANewerTokenOrURLAndAlwaysAsksForTheFirstPoll) {
  const std::string url = "https://time.example.org";
  struct Case {
    const char* name;
    std::optional<std::string> keychain;  // the stored token
    bool unreadable_file;                 // the token file is a folder
    std::function<void(Shared&)> meanwhile;
    std::optional<std::string> token;
    bool notice;
  };
  const std::vector<Case> cases = {
      {"found", "tok-1", false, {}, "tok-1", false},
      {"none", std::nullopt, false, {}, std::nullopt, false},
      {"login first", "tok-1", false, [](Shared& s) { s.token.set("from-login"); }, "from-login",
       false},
      {"url saved first", "tok-1", false,
       [](Shared& s) {
         auto settings = s.settings.peek();
         settings.service_url = "https://other.example.org";
         s.settings.set(settings);
       },
       std::nullopt, false},
      {"unreadable", "tok-1", true, {}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "token-https___time_example_org";
    std::filesystem::remove_all(file);
    if (c.unreadable_file) std::filesystem::create_directories(file);
    Shared shared = make(url);
    auto gate = std::make_shared<GatedSecrets>(c.keychain);
    auto [tx, rx] = kq_runtime::channel::channel<PollCmd>();
    std::optional<PollCmd> got;
    kq_runtime::task::spawn(
        executor,
        [](poll::Receiver r, std::optional<PollCmd>& out) -> kq_runtime::task::Task<void> {
          out = co_await r.recv();
        }(std::move(rx), got));
    kq_runtime::task::spawn(executor, ui::startup::look_up_token(shared, tx, gate));
    executor.run_until_idle();  // the lookup waits for the keychain now
    if (c.meanwhile) c.meanwhile(shared);
    gate->open();
    settle([&] { return got.has_value(); });
    EXPECT_EQ(*got, PollCmd::Now);
    EXPECT_EQ(shared.token.peek(), c.token);
    ASSERT_EQ(shared.notice.peek().has_value(), c.notice);
    if (c.notice) {
      EXPECT_TRUE(shared.notice.peek()->is_error);
      EXPECT_EQ(shared.notice.peek()->text.rfind("token file ", 0), 0u);
    }
  }
}

TEST_F(StartupHook, ClockTicksEverySecondWhileShownOrRunningElseSleepsUntilAPollOrAShow) {
  const ScopedTz utc("UTC0");
  Shared shared = make("https://time.example.org");
  const auto midnight = clock.steady_now() + 24h;
  auto window = std::make_shared<kq_platform::fake_window::FakeWindow>();
  // The manual clock starts on a whole minute, so the minute's changes fall on known ticks.
  const int64_t start = shared.now.peek().unix_seconds();
  ASSERT_EQ(start % 60, 0);
  kq_runtime::task::spawn(executor,
                          ui::startup::run_clock(shared, window, ui::startup::clock_wakes(shared)));
  executor.run_until_idle();
  auto seconds = [&] { return shared.now.peek().unix_seconds() - start; };

  // Hidden and idle: no timer but midnight's; a new minute is written when a poll brings a
  // document.
  executor.advance(90s);
  EXPECT_EQ(seconds(), 0);
  EXPECT_EQ(executor.next_deadline(), midnight);
  shared.state.set(std::nullopt);
  executor.run_until_idle();
  EXPECT_EQ(seconds(), 90);
  // Shown (the show action sets the flag): every second, and the flag follows the window.
  window->show();
  shared.window_open.set(true);
  executor.advance(1s);
  EXPECT_EQ(seconds(), 91);
  EXPECT_TRUE(shared.window_open.peek());
  // Hidden while something runs: every second.
  window->hide();
  shared.state.set(running_state());
  executor.advance(1s);
  EXPECT_EQ(seconds(), 92);
  EXPECT_FALSE(shared.window_open.peek());
  executor.advance(1s);
  EXPECT_EQ(seconds(), 93);
  // Nothing runs any more: after one more cycle (in the same minute: nothing written) the clock
  // sleeps again.
  shared.state.set(std::nullopt);
  executor.advance(1s);
  executor.advance(30s);
  EXPECT_EQ(seconds(), 93);
  EXPECT_EQ(executor.next_deadline(), midnight);
}

// Hidden, idle and no poll for minutes (the event socket is live): the day and the week still
// turn at local midnight, found through the zone on the days its offset changes.
TEST_F(StartupHook, AnIdleClockStillWakesAtLocalMidnight) {
  const ScopedTz berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  const struct {
    const char* name;
    int64_t start;     // 00:30 local time
    int64_t midnight;  // the next 00:00 local time
    kq_core::CivilDate day;
  } cases[] = {
      {"spring forward: a day of 23 hours, ending on a Monday", 1774740600, 1774821600,
       *kq_core::CivilDate::from_ymd(2026, 3, 30)},
      {"fall back: a day of 25 hours", 1792881000, 1792969200,
       *kq_core::CivilDate::from_ymd(2026, 10, 26)},
  };
  auto window = std::make_shared<kq_platform::fake_window::FakeWindow>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.set_system(kq_runtime::clock::SystemTime(std::chrono::seconds(c.start)));
    Shared shared = make("https://time.example.org");
    kq_runtime::task::spawn(
        executor, ui::startup::run_clock(shared, window, ui::startup::clock_wakes(shared)));
    executor.run_until_idle();
    executor.advance(std::chrono::seconds(c.midnight - c.start - 1));
    EXPECT_EQ(shared.now.peek().unix_seconds(), c.start) << "asleep until then";
    executor.advance(1s);
    EXPECT_EQ(shared.now.peek().unix_seconds(), c.midnight);
    const auto local = kq_core::env::NamedTz::system().to_local(shared.now.peek());
    EXPECT_EQ(local.date, c.day);
    EXPECT_EQ(local.hour * 60 + local.minute, 0);
  }
}

kq_web::html::NodePtr Banners(const kq_web::component::NoProps&) {
  const Shared& shared = rx::use_context<Shared>();
  return kq_web::html::fragment(
      {kq_web::component::child(ui::banners::ConnectionBanner,
                                ui::banners::ConnectionBannerProps{shared.conn.get()}, "conn"),
       kq_web::component::child(ui::banners::UpdateBanner, "update")});
}

TEST_F(StartupHook, BannersTellTheProblemCountDownAndAct) {
  Shared shared = make("https://time.example.org");
  auto [poll_tx, poll_rx] = kq_runtime::channel::channel<PollCmd>();
  auto [actions_tx, actions_rx] = kq_runtime::channel::channel<Action>();
  runtime.root().provide(shared);
  runtime.root().provide(poll_tx);
  runtime.root().provide(actions_tx);
  kq_web::web_host::FakeWebHost host;
  kq_web::render::Renderer renderer{runtime, host};
  renderer.set_visible(true);
  renderer.mount(Banners);
  auto markup = [&] {
    executor.run_until_idle();
    return kq_web::html::to_html(*renderer.tree());
  };
  auto click = [&](const std::string& id) {
    ASSERT_TRUE(host.send({Event::Click, id, "", renderer.sequence()}));
    executor.run_until_idle();
  };

  struct Case {
    ConnectionState state;
    std::string text;    // empty: no banner
    std::string button;  // its label
  };
  const std::vector<Case> cases = {
      {ConnectionState::Connecting{}, "", ""},
      {ConnectionState::Connected{}, "", ""},
      {ConnectionState::NotConfigured{}, "Not connected", ">Settings</button>"},
      {ConnectionState::Unauthorized{}, "Connection no longer valid", ">Settings</button>"},
      {ConnectionState::Offline{"no route <x>"}, "Service unreachable: no route &lt;x&gt;",
       ">Try now</button>"},
      {ConnectionState::Error{"odd"}, "Error: odd", ">Try now</button>"},
  };
  for (const auto& c : cases) {
    shared.conn.set(c.state);
    const std::string html = markup();
    SCOPED_TRACE(html);
    EXPECT_EQ(html.find("\u26a0 ") != std::string::npos, !c.text.empty());
    if (c.text.empty()) continue;
    EXPECT_NE(html.find("<p>\u26a0 " + c.text), std::string::npos);
    EXPECT_NE(html.find(c.button), std::string::npos);
    EXPECT_EQ(html.find("Retrying in"), std::string::npos);  // no retry time known
  }

  // The countdown: whole seconds, truncated, never negative, following the clock.
  shared.conn.set(ConnectionState::Offline{"down"});
  shared.retry_at.set(kq_core::Instant::from_unix(shared.now.peek().unix_seconds() + 4,
                                                  shared.now.peek().subsec_nanos() + 700'000'000));
  EXPECT_NE(markup().find(">Retrying in 4 s<"), std::string::npos);
  shared.now.set(kq_core::Instant::from_unix(shared.now.peek().unix_seconds() + 9));
  EXPECT_NE(markup().find(">Retrying in 0 s<"), std::string::npos);

  // Retry asks for exactly one poll; the settings button switches to the settings tab.
  click("root/conn/retry:click");
  std::vector<PollCmd> got;
  kq_runtime::task::spawn(
      executor, [](poll::Receiver& r, std::vector<PollCmd>& out) -> kq_runtime::task::Task<void> {
        const auto now = kq_runtime::executor::Executor::current()->now();
        for (;;) {
          auto next = co_await r.recv_until(now);
          const auto* cmd = std::get_if<PollCmd>(&next);
          if (cmd == nullptr) break;
          out.push_back(*cmd);
        }
      }(poll_rx, got));
  executor.run_until_idle();
  EXPECT_EQ(got, std::vector<PollCmd>{PollCmd::Now});
  shared.conn.set(ConnectionState::Unauthorized{});
  markup();
  click("root/conn/open-settings:click");
  EXPECT_EQ(shared.tab.peek(), state::kTabSettings);

  // The update banner: nothing without an update; download queues the URL.
  EXPECT_EQ(markup().find("Download"), std::string::npos);
  shared.update.set(UpdateInfo{"1.4.0", "https://example.org/kq-1.4.0.zip"});
  EXPECT_NE(markup().find("Version 1.4.0 is available."), std::string::npos);
  click("root/update/download:click");
  std::optional<Action> action;
  kq_runtime::task::spawn(
      executor,
      [](actions::Receiver& r, std::optional<Action>& out) -> kq_runtime::task::Task<void> {
        if (auto a = co_await r.recv()) out = *a;
      }(actions_rx, action));
  executor.run_until_idle();
  ASSERT_TRUE(action);
  EXPECT_EQ(*action, Action(Action::OpenUrl{"https://example.org/kq-1.4.0.zip"}));
}

}  // namespace
}  // namespace kq_menubar::testing
