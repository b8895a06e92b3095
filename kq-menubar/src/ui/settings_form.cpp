/*
 * Renders the settings page and decides which input may be saved. Each field is bound to a local
 * signal seeded from the saved settings, so typing changes only this form until a SaveSettings
 * action is sent. Every rendering runs validate over the current fields, and the resulting message
 * both appears above the save button and disables it; the save handler validates again at the
 * click. Login, connection test and saving go to the action queue, the update check to the poll
 * queue.
 */
#include <kq_core/text.h>
#include <kq_i18n/translate.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/poll.h>
#include <kq_menubar/startup.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/form.h>
#include <kq_menubar/ui/settings_form.h>
#include <kq_menubar/update.h>
#include <kq_runtime/reactive.h>

#include <array>
#include <limits>
#include <string>
#include <utility>

namespace kq_menubar::ui::settings_form {

namespace rx = kq_runtime::reactive;
using kq_core::settings::Theme;
using kq_desktop_client::keychain::TokenSource;
using kq_desktop_client::settings::PanelMode;
using kq_desktop_client::settings::Settings;
using kq_i18n::Lang;
using kq_i18n::translate::Args;
using kq_web::component::NoProps;
using kq_web::component::on_change;
using kq_web::component::on_click;
using kq_web::component::on_input;
using kq_web::html::Element;
using kq_web::html::Event;
using kq_web::html::NodePtr;

namespace {

constexpr std::string_view kMuted = form::kLabel;
using form::kField;
using form::kPrimary;
constexpr std::string_view kSecondary =
    "inline-flex cursor-pointer items-center justify-center gap-1 rounded border "
    "border-slate-300 bg-white px-2 py-1 text-sm text-slate-700 hover:bg-slate-50 "
    "disabled:opacity-50 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-200 "
    "dark:hover:bg-slate-700";

// Ties one enum value to its stored text and its message id, so that select can serve any such
// enum. The order of an array of choices is the order of the options on screen.
template <class E>
struct Choice {
  std::string_view value;  // the settings file's text
  std::string_view label;  // message id
  E e;
};

constexpr std::array<Choice<PanelMode>, 3> kPanelModes = {{
    {"working_time", "ui-working-time", PanelMode::WorkingTime},
    {"ticket", "client-panel-ticket", PanelMode::Ticket},
    {"both", "client-panel-both", PanelMode::Both},
}};
constexpr std::array<Choice<Theme>, 3> kThemes = {{
    {"auto", "client-theme-auto", Theme::Auto},
    {"light", "client-theme-light", Theme::Light},
    {"dark", "client-theme-dark", Theme::Dark},
}};

// A select over `choices` bound to `signal`; a value that names no choice is ignored.
template <class E, size_t N>
NodePtr select(const std::array<Choice<E>, N>& choices, const rx::Signal<E>& signal,
               std::string_view handler, Lang lang) {
  Element out("select");
  out.attr("class", kField);
  const E current = signal.get();
  for (const auto& c : choices) {
    // When no choice matches the current value, the select gets no value attribute at all.
    if (c.e == current) out.attr("value", c.value);
  }
  // The handler keeps a reference to the choices, so the array must outlive the rendered form. The
  // tables above do, being constants at namespace scope; a caller's local array would dangle.
  out.on(Event::Change, on_change(handler, [&choices, signal](const std::string& value) {
           for (const auto& c : choices) {
             if (c.value == value) signal.set(c.e);
           }
         }));
  for (const auto& c : choices) {
    // The option's value is the stored text, which the change handler compares with; only the
    // label depends on the language.
    out.child(
        Element("option").key(c.value).attr("value", c.value).text(lang.lookup(c.label)).build());
  }
  return out.build();
}

NodePtr text(std::string_view tag, std::string_view css, std::string content) {
  return Element(tag).attr("class", css).text(content).build();
}

// Expects the id of a handler already registered with on_click, not the handler itself.
NodePtr button(std::string_view css, bool enabled, std::string handler_id, std::string label) {
  return Element("button")
      .attr("class", css)
      .flag("disabled", !enabled)
      .on(Event::Click, handler_id)
      .text(label)
      .build();
}

}  // namespace

// Reads a whole number from typed text, ignoring surrounding blanks. Empty text, a minus sign, a
// decimal point or a number beyond 32 bits gives no value; whether the number is a sensible
// interval is decided in validate.
std::optional<uint32_t> read_poll(std::string_view text) {
  std::string_view digits = kq_core::text::trim(text);
  // Drops a single plus sign: "+45" reads as 45, while "++45" fails in the loop and a lone "+" at
  // the next check.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after every digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the text is. For example, 4294967296 is refused at
    // its last digit.
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Has three outcomes: a bad interval gives a message and no candidate, settings that fail their
// own check give both, and good input gives a candidate without a message. A candidate alone
// therefore does not mean that the input may be saved.
Validation validate(std::string_view url, std::string_view poll, PanelMode panel_mode, Theme theme,
                    bool autostart, Lang lang) {
  const auto seconds = read_poll(poll);
  // Both bounds are allowed: 10 and 600 pass, 9 and 601 do not. The number field in the form
  // states the same limits, so change them together.
  if (!seconds || *seconds < 10 || *seconds > 600) {
    return Validation{std::nullopt, lang.lookup("menu-poll-invalid")};
  }
  Settings candidate;
  candidate.service_url = std::string(kq_core::text::trim(url));
  candidate.poll_seconds = *seconds;
  candidate.panel_mode = panel_mode;
  candidate.theme = theme;
  candidate.autostart = autostart;
  Validation out{candidate, std::nullopt};
  // The candidate checks itself only after every field has been copied in, and its error is put
  // into the form's language.
  if (auto checked = candidate.validate(); !checked)
    out.message = checked.error().user_message(lang);
  return out;
}

NodePtr SettingsForm(const NoProps&) {
  const Shared& shared = rx::use_context<Shared>();
  const auto& actions_queue = rx::use_context<actions::Sender>();
  const auto& poll_queue = rx::use_context<poll::Sender>();
  const Lang lang = shared.lang;

  const Settings& saved = shared.settings.get();
  const auto url = rx::use_signal(saved.service_url);
  // Held as text, not as a number, so that half-typed or invalid input stays in the field while
  // validate reports it.
  const auto poll = rx::use_signal(std::to_string(saved.poll_seconds));
  const auto panel_mode = rx::use_signal(saved.panel_mode);
  const auto theme = rx::use_signal(saved.theme);
  const auto autostart = rx::use_signal(saved.autostart);

  const auto& token = shared.token.get();
  // An empty token counts as none; otherwise the page would claim a login and enable the
  // connection test without one.
  const bool token_known = token && !token->empty();
  const bool from_env = shared.token_source == TokenSource::Env;
  // Reading the fields with get ties the form to them, so the message and the save button follow
  // each edit.
  const Validation v =
      validate(url.get(), poll.get(), panel_mode.get(), theme.get(), autostart.get(), lang);

  // The environment is checked first: a token from there is described as such even though
  // token_known may hold too.
  std::string access = from_env
                           ? lang.lookup("client-token-from-env", Args().set("variable", kTokenVar))
                       : token_known ? lang.lookup("client-login-connected")
                                     : lang.lookup("client-not-connected");

  // The URL as typed now (not as saved): a login or a test may try a URL before it is saved.
  const std::string login = on_click("login", [url, actions_queue] {
    actions_queue.send(Action::LoginWithGitLab{std::string(kq_core::text::trim(url.peek()))});
  });
  // Captures the token signal, not its present value, so the click sends the token held at that
  // moment, such as one stored by a login after this rendering.
  const std::string test = on_click("test", [url, actions_queue, token = shared.token] {
    actions_queue.send(Action::TestConnection{std::string(kq_core::text::trim(url.peek())),
                                              token.peek().value_or("")});
  });
  // What is typed now, not what the last rendering showed: an input event handled in the same
  // turn as the click has not been rendered yet.
  const std::string save =
      on_click("save", [url, poll, panel_mode, theme, autostart, lang, actions_queue] {
        const Validation typed = validate(url.peek(), poll.peek(), panel_mode.peek(), theme.peek(),
                                          autostart.peek(), lang);
        // Both conditions count, because validate may return a candidate together with a message.
        // If either fails, the click sends nothing.
        if (!typed.message && typed.candidate) {
          actions_queue.send(Action::SaveSettings{*typed.candidate});
        }
      });
  const std::string check =
      on_click("update", [poll_queue] { poll_queue.send(PollCmd::CheckUpdate); });

  // Login is disabled while the token comes from the environment, and the test is disabled until
  // there is a token to test with.
  Element status_row("div");
  status_row.attr("class", "flex items-center gap-2")
      .child(button(kPrimary, !from_env, login, lang.lookup("client-login-gitlab")))
      .child(button(kSecondary, token_known, test, lang.lookup("client-test-connection")));
  // The outcome of an earlier action, if there is one, stands beside the buttons; is_error selects
  // only its colour.
  if (const auto& status = shared.settings_status.get()) {
    status_row.child(text("span",
                          status->is_error ? "text-red-600 dark:text-red-400"
                                           : "text-emerald-700 dark:text-emerald-400",
                          status->text));
  }

  Element form("div");
  form.attr("class", "flex flex-col gap-2")
      .child(text("label", kMuted, lang.lookup("client-service-url")))
      .child(Element("input")
                 .attr("class", kField)
                 .attr("value", url.get())
                 .on(Event::Input, on_input("url", [url](const std::string& s) { url.set(s); }))
                 .build())
      .child(text("label", kMuted, lang.lookup("client-access")))
      .child(text("p", kMuted, access))
      .child(status_row.build())
      .child(text("label", "mt-2 " + std::string(kMuted), lang.lookup("menu-poll-interval")))
      .child(Element("input")
                 .attr("class", kField)
                 .attr("type", "number")
                 .attr("min", "10")
                 .attr("max", "600")
                 .attr("value", poll.get())
                 .on(Event::Input, on_input("poll", [poll](const std::string& s) { poll.set(s); }))
                 .build())
      .child(text("label", kMuted, lang.lookup("menu-panel-mode")))
      .child(select(kPanelModes, panel_mode, "panel-mode", lang))
      .child(text("label", kMuted, lang.lookup("client-theme")))
      .child(select(kThemes, theme, "theme", lang))
      .child(Element("label")
                 .attr("class", "mt-1 flex items-center gap-2")
                 .child(Element("input")
                            .attr("type", "checkbox")
                            .flag("checked", autostart.get())
                            .on(Event::Change, on_change("autostart",
                                                         [autostart](const std::string& s) {
                                                           // The change event delivers the checkbox state as
                                                           // text, and anything other than "true" counts as
                                                           // off.
                                                           autostart.set(s == "true");
                                                         }))
                            .build())
                 .text(lang.lookup("menu-autostart"))
                 .build());
  // Only one message is shown at a time: validate returns at a bad interval before it looks at the
  // URL, so a URL error appears once the interval is valid.
  if (v.message) form.child(text("p", "text-red-600 dark:text-red-400", *v.message));
  form.child(button("mt-2 " + std::string(kPrimary), !v.message, save, lang.lookup("client-save")))
      .child(Element("div")
                 .attr("class", "mt-2 flex items-center justify-center gap-2")
                 .child(text("span", kMuted,
                             lang.lookup("client-about-version",
                                         Args().set("version", update::kOwnVersion))))
                 .child(button(kSecondary, true, check, lang.lookup("client-update-check")))
                 .build());
  return form.build();
}

}  // namespace kq_menubar::ui::settings_form
