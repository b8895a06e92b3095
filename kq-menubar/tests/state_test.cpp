/*
 * Checks how the shared state of the menu bar program is built from a launch context and how it
 * behaves afterwards. Each test makes a launch context, hands it to Shared::create and reads the
 * signals back with peek. The later tests also write signals, through a copy or directly, and look
 * at what the original or a newly requested client then reports.
 */
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_menubar/state.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>

#include <string>

namespace {

using kq_desktop_client::settings::SettingsStore;
using kq_menubar::Shared;
using kq_menubar::Startup;

Startup startup(kq_i18n::Lang lang, std::optional<std::string> settings_error) {
  // The directory need not exist: create still has to yield a store, as value() is called on the
  // result unchecked.
  return Startup{SettingsStore::create(std::filesystem::path("/nonexistent")).value(),
                 {},
                 std::move(settings_error),
                 kq_desktop_client::keychain::TokenSource::Env,
                 lang,
                 false};
}

class SharedTest : public ::testing::Test {
 protected:
  // Declaration order matters: the executor is built from the clock and the runtime from the
  // executor, and destruction runs the other way round.
  kq_runtime::clock::ManualClock clock;
  kq_runtime::executor::Executor executor{clock};
  kq_runtime::reactive::Runtime runtime{executor};
};

TEST_F(SharedTest, StartsFromTheLaunchContext) {
  const Shared shared = Shared::create(startup(kq_i18n::Lang::De, std::nullopt));
  EXPECT_EQ(shared.settings.peek(), kq_desktop_client::settings::Settings{});
  EXPECT_EQ(shared.store.peek().path(), "/nonexistent/settings.json");
  EXPECT_EQ(shared.token.peek(), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<kq_desktop_client::conn::ConnectionState::Connecting>(
      shared.conn.peek()));
  EXPECT_EQ(shared.notice.peek(), std::nullopt);
  EXPECT_EQ(shared.now.peek(), kq_menubar::state::to_instant(clock.system_now()));
  EXPECT_EQ(shared.now.peek().to_rfc3339(), "2026-01-01T00:00:00Z");
  EXPECT_EQ(shared.tab.peek(), 0);
  EXPECT_FALSE(shared.live.peek());
  EXPECT_EQ(shared.write_gen.peek(), 0u);
  EXPECT_EQ(shared.token_source, kq_desktop_client::keychain::TokenSource::Env);
  EXPECT_EQ(shared.lang, kq_i18n::Lang::De);
}

TEST_F(SharedTest, UnusableSettingsShowTheDefaultsNoticeAsAnError) {
  const Shared shared = Shared::create(startup(kq_i18n::Lang::En, "cannot access x: denied"));
  ASSERT_TRUE(shared.notice.peek());
  EXPECT_TRUE(shared.notice.peek()->is_error);
  EXPECT_EQ(shared.notice.peek()->text, "cannot access x: denied – using the defaults");
}

TEST_F(SharedTest, CopiesShareTheSignals) {
  const Shared shared = Shared::create(startup(kq_i18n::Lang::En, std::nullopt));
  const Shared copy = shared;
  // The copy is const and can still set the tab, because the signals are handles to common state.
  copy.tab.set(3);
  EXPECT_EQ(shared.tab.peek(), 3);
}

TEST_F(SharedTest, ClientFollowsTheCurrentSettingsAndToken) {
  kq_log::Capture capture;
  const Shared shared = Shared::create(startup(kq_i18n::Lang::De, std::nullopt));
  EXPECT_FALSE(shared.client()) << "no token yet";
  shared.token.set("   \t");
  EXPECT_FALSE(shared.client()) << "a blank token counts as none";
  // A missing or blank token gives no client without logging; the warning is kept for a client
  // that could not be made.
  EXPECT_FALSE(capture.contains("cannot create service client"));

  shared.token.set("tok-1");
  auto settings = shared.settings.peek();
  // Surrounding blanks and all three trailing slashes must be gone from base_url.
  settings.service_url = "  http://127.0.0.1:9/// ";
  shared.settings.set(settings);
  const auto first = shared.client();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->base_url(), "http://127.0.0.1:9");
  EXPECT_EQ(first->token(), "tok-1");
  EXPECT_EQ(first->lang(), kq_i18n::Lang::De);

  shared.token.set("tok-2");
  EXPECT_EQ(shared.client()->token(), "tok-2");
  EXPECT_EQ(first->token(), "tok-1") << "a client built before keeps its token";

  // The token is still "tok-2", so only the ftp address can make client() come back empty.
  settings.service_url = "ftp://nowhere";
  shared.settings.set(settings);
  EXPECT_FALSE(shared.client());
  EXPECT_FALSE(shared.client());
  size_t warnings = 0;
  for (const auto& event : capture.events())
    warnings += event.message == "cannot create service client" ? 1 : 0;
  EXPECT_EQ(warnings, 2u) << "warned on every attempt";
}

}  // namespace
