#include <kq_core/text.h>
#include <kq_desktop_client/errors.h>
#include <kq_desktop_client/keychain.h>
#include <kq_desktop_client/login.h>
#include <kq_i18n/translate.h>
#include <kq_log/log.h>
#include <kq_menubar/actions/settings.h>
#include <kq_menubar/autostart.h>
#include <kq_menubar/startup.h>
#include <kq_runtime/blocking.h>
#include <kq_runtime/executor.h>

#include <optional>
#include <utility>

namespace kq_menubar::actions::settings {

namespace {

namespace keychain = kq_desktop_client::keychain;
namespace login = kq_desktop_client::login;
using kq_desktop_client::settings::base_url_of;
using kq_desktop_client::settings::Settings;
using kq_desktop_client::settings::SettingsError;
using kq_i18n::translate::Args;
using kq_runtime::blocking::JoinError;
using kq_runtime::blocking::spawn_blocking;

Notice info(const Ctx& ctx, std::string_view id) {
  return {ctx.shared.lang.lookup(id), false};
}

Notice error_with_detail(const Ctx& ctx, std::string_view id, std::string_view detail) {
  return {ctx.shared.lang.lookup(id, Args().set("detail", detail)), true};
}

void log_join_error(std::string_view message, const JoinError& error) {
  KQ_LOG_ERROR(kTarget, message, kq_log::display("error", error.display()));
}

// The token store of the settings folder, over the context's keychain.
keychain::TokenStore token_store(const Ctx& ctx) {
  return keychain::TokenStore(ctx.shared.store.peek().dir(), std::string(kTokenVar), ctx.secrets);
}

// The outcome of one operation for the message bar: the success text until a step fails; then
// the latest failure. A confirmation never replaces a failure.
class Pending {
 public:
  void confirm(Notice notice) {
    if (!notice_ || !notice_->is_error) notice_ = std::move(notice);
  }
  void fail(Notice notice) { notice_ = std::move(notice); }
  const std::optional<Notice>& notice() const { return notice_; }

 private:
  std::optional<Notice> notice_;
};

// The blocking jobs, built outside the coroutines: gcc 12 mishandles a lambda in a coroutine that
// captures one of its parameters by move (both end up owning the same buffer).
auto save_job(kq_desktop_client::settings::SettingsStore store, Settings settings) {
  return spawn_blocking(
      [store = std::move(store), settings = std::move(settings)] { return store.save(settings); });
}
auto load_token_job(keychain::TokenStore store, std::string base_url) {
  return spawn_blocking(
      [store = std::move(store), base_url = std::move(base_url)] { return store.load(base_url); });
}
auto store_token_job(keychain::TokenStore store, std::string base_url, std::string token) {
  return spawn_blocking([store = std::move(store), base_url = std::move(base_url),
                         token = std::move(token)] { return store.store(base_url, token); });
}
auto autostart_job(bool enabled) {
  return spawn_blocking([enabled] { return autostart::apply(enabled); });
}

// Runs the settings file write; a failure (also a job that ended without a result) is the
// "client-save-failed" notice.
Task<std::optional<Notice>> save_file(Ctx ctx, Settings settings) {
  auto saved = co_await save_job(ctx.shared.store.peek(), std::move(settings));
  if (!saved.ok()) {
    log_join_error("settings task failed", saved.error());
    co_return error_with_detail(ctx, "client-save-failed", saved.error().display());
  }
  if (!saved.value().ok()) {
    co_return error_with_detail(ctx, "client-save-failed",
                                saved.value().error().user_message(ctx.shared.lang));
  }
  co_return std::nullopt;
}

// The token stored for `base_url`, or why it could not be read (also when the job ended without
// a result).
Task<kq_core::Result<std::optional<std::string>, std::string>> look_up_token(Ctx ctx,
                                                                             std::string base_url) {
  auto found = co_await load_token_job(token_store(ctx), std::move(base_url));
  if (!found.ok()) {
    log_join_error("keychain task failed", found.error());
    co_return kq_core::Err(found.error().display());
  }
  if (!found.value().ok()) co_return kq_core::Err(found.value().error().display());
  co_return std::move(found.value()).value();
}

// Switches start at login; none when it worked.
Task<std::optional<Notice>> switch_autostart(Ctx ctx, bool enabled) {
  auto applied = co_await autostart_job(enabled);
  if (!applied.ok()) {
    log_join_error("autostart task failed", applied.error());
    co_return error_with_detail(ctx, "menu-autostart-failed", applied.error().display());
  }
  if (!applied.value().ok()) {
    co_return error_with_detail(ctx, "menu-autostart-failed", applied.value().error().display());
  }
  co_return std::nullopt;
}

// Keeps the login's token in the keychain or the token file; the notice, if the user must know.
Task<std::optional<Notice>> store_token(Ctx ctx, std::string base_url, std::string token) {
  auto stored = co_await store_token_job(token_store(ctx), std::move(base_url), std::move(token));
  if (!stored.ok()) {
    log_join_error("keychain task failed", stored.error());
    co_return error_with_detail(ctx, "client-token-not-saved", stored.error().display());
  }
  if (!stored.value().ok()) {
    co_return error_with_detail(ctx, "client-token-not-saved", stored.value().error().display());
  }
  if (stored.value().value() == keychain::TokenPlace::File) {
    co_return info(ctx, "client-token-in-file");
  }
  co_return std::nullopt;
}

// The login's result takes effect: saved with the settings in force (only the URL replaced),
// the token stored for that URL, then URL and token in the shared state together.
Task<void> store_login_token(Ctx ctx, std::string base_url, std::string token) {
  Settings settings = ctx.shared.settings.peek();
  settings.service_url = std::string(kq_core::text::trim(base_url));
  Pending pending;
  if (auto failed = co_await save_file(ctx, settings)) pending.fail(std::move(*failed));
  if (auto said = co_await store_token(ctx, std::string(settings.base_url()), token)) {
    if (said->is_error) {
      pending.fail(std::move(*said));
    } else {
      pending.confirm(std::move(*said));
    }
  }
  // Nothing is awaited from here on: the reconnect sees the new URL with its own token.
  ctx.shared.token.set(std::move(token));
  ctx.shared.settings.set(std::move(settings));
  if (pending.notice()) ctx.notify(*pending.notice());
  ctx.request_poll();
}

Notice failed_detail(kq_i18n::Lang lang, std::string_view message) {
  return {lang.lookup("client-failed-detail", Args().set("message", message)), true};
}

// The status callback of a login: the user code to confirm in the browser.
login::CodeCallback show_code(Ctx ctx) {
  return [ctx = std::move(ctx)](std::string_view code) {
    ctx.shared.settings_status.set(
        Notice{ctx.shared.lang.lookup("client-login-code", Args().set("code", code)), false});
  };
}

void set_status(const Ctx& ctx, Notice notice) {
  ctx.shared.settings_status.set(std::move(notice));
}

Task<void> run_device_login(Ctx ctx, std::string base_url) {
  const auto lang = ctx.shared.lang;
  if (ctx.shared.token_source == keychain::TokenSource::Env) {
    set_status(ctx,
               {lang.lookup("client-token-from-env", Args().set("variable", kTokenVar)), true});
    co_return;
  }
  std::string device_name = lang.lookup("menu-device-name");
  auto client = kq_service_client::client::ServiceClient::create(base_url, "", ctx.shared.http);
  if (!client.ok()) {
    set_status(ctx, {kq_desktop_client::errors::user_message(client.error(), lang), true});
    co_return;
  }
  client->set_lang(lang);
  set_status(ctx, info(ctx, "client-login-starting"));
  auto outcome = co_await login::device_login(std::move(client).value(), std::move(device_name),
                                              kq_core::proto::DeviceKind::Macos, lang,
                                              show_code(ctx), ctx.launcher());
  if (!outcome.ok()) {
    set_status(ctx, std::move(outcome).error());
    co_return;
  }
  auto success = std::move(outcome).value();
  co_await store_login_token(ctx, std::move(base_url), std::move(success.token));
  set_status(ctx, login::connected_as(lang, success.me));
}

}  // namespace

Task<void> save_settings(Ctx ctx, Settings settings) {
  const auto lang = ctx.shared.lang;
  if (auto valid = settings.validate(); !valid.ok()) {
    ctx.notify({valid.error().user_message(lang), true});
    co_return;
  }
  if (auto failed = co_await save_file(ctx, settings)) {
    ctx.notify(std::move(*failed));
    co_return;
  }
  Pending pending;
  pending.confirm(info(ctx, "client-settings-saved"));
  const Settings old = ctx.shared.settings.peek();

  // A new URL takes the token stored for it, or none: the old URL's token is never sent to
  // another host, also not when the lookup fails.
  std::optional<std::optional<std::string>> token;
  if (settings.base_url() != old.base_url()) {
    auto found = co_await look_up_token(ctx, std::string(settings.base_url()));
    if (found.ok()) {
      token = std::move(found).value();
    } else {
      token.emplace();
      pending.fail(error_with_detail(ctx, "client-token-not-saved", found.error()));
    }
  }
  // While it is on, the entry is written at every save (as at every start): one that could not
  // be written before, or that went missing, is made again.
  if (settings.autostart != old.autostart || settings.autostart) {
    if (auto failed = co_await switch_autostart(ctx, settings.autostart))
      pending.fail(std::move(*failed));
  }
  // Token and settings change together, with nothing awaited in between.
  if (token) ctx.shared.token.set(std::move(*token));
  ctx.shared.settings.set(std::move(settings));
  ctx.notify(*pending.notice());
  ctx.request_poll();
}

Task<void> keep_autostart(Shared shared) {
  auto applied = co_await autostart_job(true);
  std::optional<std::string> error;
  if (!applied.ok()) {
    log_join_error("autostart task failed", applied.error());
    error = applied.error().display();
  } else if (!applied.value().ok()) {
    error = applied.value().error().display();
  }
  if (!error) co_return;
  shared.notice.set(
      Notice{shared.lang.lookup("menu-autostart-failed", Args().set("detail", *error)), true});
}

Task<void> test_connection(Ctx ctx, std::string base_url, std::string token) {
  const auto lang = ctx.shared.lang;
  set_status(ctx, info(ctx, "client-testing"));
  if (ctx.shared.token_source == keychain::TokenSource::Env) {
    if (kq_core::text::trim(token).empty()) token = ctx.shared.token.peek().value_or("");
  } else if (kq_service_client::client::ServiceUrl::parse(base_url) &&
             base_url_of(base_url) != ctx.shared.settings.peek().base_url()) {
    // The form sends the token of the saved URL; another host gets only its own. (An unusable
    // URL needs no token: it fails below.)
    auto found = co_await look_up_token(ctx, std::string(base_url_of(base_url)));
    if (!found.ok()) {
      set_status(ctx, failed_detail(lang, found.error()));
      co_return;
    }
    token = std::move(found).value().value_or("");
  }
  auto client =
      kq_service_client::client::ServiceClient::create(base_url, std::move(token), ctx.shared.http);
  if (!client.ok()) {
    set_status(ctx,
               failed_detail(lang, kq_desktop_client::errors::user_message(client.error(), lang)));
    co_return;
  }
  client->set_lang(lang);
  set_status(ctx, co_await login::test_connection(std::move(client).value(), lang));
}

void login_with_gitlab(Ctx ctx, std::string base_url) {
  kq_runtime::task::spawn(*kq_runtime::executor::Executor::current(),
                          run_device_login(std::move(ctx), std::move(base_url)));
}

}  // namespace kq_menubar::actions::settings
