// The start's choice of token source and UI language (normal start only; check mode has its own
// steps in the client services).
#pragma once

#include <kq_desktop_client/keychain.h>
#include <kq_desktop_client/settings.h>
#include <kq_i18n/lang.h>

#include <optional>
#include <string_view>

namespace kq_menubar::check {

inline constexpr std::string_view kTarget = "kq_menubar::check";

struct Choice {
  kq_desktop_client::keychain::TokenSource token_source;
  kq_i18n::Lang lang;
};

// The token source (only the override variable is inspected; the token is read later, off the
// UI thread) and the language: --lang, else the user's preferred language. Logs INFO "UI language".
Choice startup(const kq_desktop_client::settings::SettingsStore& store,
               std::optional<kq_i18n::Lang> lang);

}  // namespace kq_menubar::check
