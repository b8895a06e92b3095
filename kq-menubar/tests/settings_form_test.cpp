// The settings form: the validation table, the access status, and the one command each button
// sends (nothing from Save while the fields do not validate).
#include <gtest/gtest.h>
#include <kq_core/text.h>
#include <kq_i18n/translate.h>
#include <kq_menubar/ui/settings_form.h>

#include <string>
#include <vector>

#include "tabs.h"

namespace kq_menubar::testing {
namespace {

using kq_core::settings::Theme;
using kq_desktop_client::settings::PanelMode;
using kq_desktop_client::settings::Settings;
using kq_i18n::Lang;
using kq_web::html::Event;

// The interval may have spaces around it and a leading plus, must otherwise be all digits, and has
// to lie between 10 and 600 inclusive. A bad interval leaves no candidate at all, while a bad URL
// gives a message together with a candidate. The value 4294967326 would wrap to 30 in 32 bits, so
// it shows that overflow is refused.
TEST(SettingsValidation, PollTextsAndServiceUrls) {
  const Lang lang = Lang::En;
  const std::string poll_invalid = lang.lookup("menu-poll-invalid");
  const struct {
    const char* url;
    const char* poll;
    std::optional<uint32_t> seconds;  // of the candidate; none: no candidate
    std::optional<std::string> message;
  } cases[] = {
      {"https://t.example", " 30 ", 30, std::nullopt},
      {"https://t.example", "+30", 30, std::nullopt},
      {"https://t.example", "10", 10, std::nullopt},
      {"https://t.example", "600", 600, std::nullopt},
      {"https://t.example", "9", std::nullopt, poll_invalid},
      {"https://t.example", "601", std::nullopt, poll_invalid},
      {"https://t.example", "-30", std::nullopt, poll_invalid},
      {"https://t.example", "30s", std::nullopt, poll_invalid},
      {"https://t.example", "30.5", std::nullopt, poll_invalid},
      {"https://t.example", "", std::nullopt, poll_invalid},
      {"https://t.example", "+", std::nullopt, poll_invalid},
      {"https://t.example", "4294967326", std::nullopt, poll_invalid},  // 2^32 + 30
      {"  https://t.example//  ", "30", 30, std::nullopt},
      {"ftp://t.example", "30", 30,
       lang.lookup("client-invalid-service-url",
                   kq_i18n::translate::Args().set("url", "ftp://t.example"))},
      {"t.example", "30", 30,
       lang.lookup("client-invalid-service-url",
                   kq_i18n::translate::Args().set("url", "t.example"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " / " + c.poll);
    const auto v =
        ui::settings_form::validate(c.url, c.poll, PanelMode::Ticket, Theme::Dark, true, lang);
    EXPECT_EQ(v.message, c.message);
    // Stops the test here on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(v.candidate.has_value(), c.seconds.has_value());
    if (!v.candidate) continue;
    EXPECT_EQ(v.candidate->poll_seconds, *c.seconds);
    // Only the surrounding spaces go; trailing slashes stay in the candidate as typed.
    EXPECT_EQ(v.candidate->service_url, std::string(kq_core::text::trim(c.url)));
    EXPECT_EQ(v.candidate->panel_mode, PanelMode::Ticket);
    EXPECT_EQ(v.candidate->theme, Theme::Dark);
    EXPECT_TRUE(v.candidate->autostart);
  }
}

// Elements are found by tag and position in the current tree, so adding a button or an input to
// the form shifts the numbers used below.
struct SettingsForm : ::testing::Test {
  TabRig rig;
  // Mounting is a separate step so that a test can set the token or other shared values before the
  // first rendering.
  void open() { rig.mount(ui::settings_form::SettingsForm); }
  const kq_web::html::Node* nth(std::string_view tag, size_t index) {
    std::vector<const kq_web::html::Node*> nodes;
    find_tags(rig.tree(), tag, nodes);
    return index < nodes.size() ? nodes[index] : nullptr;
  }
  // Gives an empty string when the element is missing or has no handler for the event. The
  // handler's id is copied, so it does not depend on the tree afterwards.
  std::string id(std::string_view tag, size_t index, Event event) {
    const auto* n = nth(tag, index);
    const auto h = n ? n->handler(event) : std::nullopt;
    return h ? std::string(*h) : std::string();
  }
  // Unlike id(), this needs the button to exist, since the result of nth() is used unchecked.
  bool disabled(size_t button) { return nth("button", button)->attribute("disabled") != nullptr; }
  // Buttons: 0 log in, 1 test, 2 save, 3 update check. Inputs: 0 URL, 1 poll, 2 start at login.
  void click(size_t button) { rig.click(id("button", button, Event::Click)); }
  void type(size_t input, const std::string& text) {
    rig.send(Event::Input, id("input", input, Event::Input), text);
  }
};

TEST_F(SettingsForm, AccessStatusFollowsTheTokenAndItsSourceInBothLanguages) {
  for (const Lang lang : {Lang::En, Lang::De}) {
    // A rig of its own for each language, as the language is fixed when the rig is made.
    TabRig r(lang);
    r.mount(ui::settings_form::SettingsForm);
    EXPECT_TRUE(r.shows(lang.lookup("client-not-connected"))) << r.markup();
    EXPECT_TRUE(r.shows(">" + lang.lookup("client-save") + "<"));
    EXPECT_TRUE(r.shows(
        lang.lookup("client-about-version", kq_i18n::translate::Args().set("version", "1.3.31"))));
    r.shared.token.set("device-token");
    r.run();
    EXPECT_TRUE(r.shows(lang.lookup("client-login-connected")));
    // The token itself must never turn up in the markup, only the fact that there is one.
    EXPECT_FALSE(r.shows("device-token"));
  }
  open();
  EXPECT_TRUE(disabled(1));  // no token: no test
  EXPECT_FALSE(disabled(0));
  // An empty token counts as none, so the connection test stays disabled.
  rig.shared.token.set("");
  rig.run();
  EXPECT_TRUE(disabled(1));

  TabRig env;
  env.shared.token_source = kq_desktop_client::keychain::TokenSource::Env;
  env.shared.token.set("from-the-variable");
  // The token source is a plain member and not a signal, so it is set and provided before the form
  // is mounted.
  env.runtime.root().provide(env.shared);
  env.mount(ui::settings_form::SettingsForm);
  EXPECT_TRUE(env.shows(env.shared.lang.lookup(
      "client-token-from-env", kq_i18n::translate::Args().set("variable", "KQ_MENUBAR_TOKEN"))))
      << env.markup();
  std::vector<const kq_web::html::Node*> buttons;
  find_tags(env.tree(), "button", buttons);
  // With a token from the environment logging in is disabled, while testing the connection is
  // possible.
  EXPECT_NE(buttons.at(0)->attribute("disabled"), nullptr);
  EXPECT_EQ(buttons.at(1)->attribute("disabled"), nullptr);
}

TEST_F(SettingsForm, EditsAreSavedAsOneCandidateAndTheOtherButtonsUseTheTypedUrl) {
  rig.shared.token.set("device-token");
  open();
  EXPECT_EQ(nth("input", 0)->attribute("value")->value, "https://time.example");
  EXPECT_EQ(nth("input", 1)->attribute("value")->value, "30");
  type(0, "  https://other.example/  ");
  type(1, "45");
  rig.send(Event::Change, id("select", 0, Event::Change), "ticket");
  rig.send(Event::Change, id("select", 1, Event::Change), "dark");
  rig.send(Event::Change, id("select", 1, Event::Change), "sepia");  // no such theme: ignored
  rig.send(Event::Change, id("input", 2, Event::Change), "true");
  // Still dark: the unknown "sepia" neither replaced the choice nor reset it.
  EXPECT_EQ(nth("select", 1)->attribute("value")->value, "dark");
  EXPECT_NE(nth("input", 2)->attribute("checked"), nullptr);
  // Nothing takes effect before Save.
  EXPECT_EQ(rig.shared.settings.peek().theme, Theme::Auto);

  click(2);
  // Starts from the defaults, so the comparison also covers settings that the form must leave
  // alone.
  Settings expected;
  expected.service_url = "https://other.example/";
  expected.poll_seconds = 45;
  expected.panel_mode = PanelMode::Ticket;
  expected.theme = Theme::Dark;
  expected.autostart = true;
  click(1);
  click(0);
  click(3);
  // The actions come in the order of the clicks: save, test, login. All three carry the URL
  // without its spaces but with its slash. The update check is missing because it goes to the poll
  // loop as a command.
  EXPECT_EQ(rig.sent(), (std::vector<Action>{
                            Action::SaveSettings{expected},
                            Action::TestConnection{"https://other.example/", "device-token"},
                            Action::LoginWithGitLab{"https://other.example/"},
                        }));
  EXPECT_EQ(rig.polls(), std::vector<PollCmd>{PollCmd::CheckUpdate});
}

TEST_F(SettingsForm, InvalidFieldsShowWhyAndSaveSendsNothing) {
  open();
  type(1, "5");
  EXPECT_TRUE(rig.shows(rig.shared.lang.lookup("menu-poll-invalid"))) << rig.markup();
  EXPECT_TRUE(disabled(2));
  // id() does not look at the disabled attribute, so the refusal does not rest on the rendering
  // alone.
  click(2);
  // Makes the interval valid again, so that the URL is the only reason left for refusing.
  type(1, "30");
  type(0, "not a url <x>");
  EXPECT_TRUE(disabled(2));
  // The typed text is repeated in the message and must arrive there escaped.
  EXPECT_TRUE(rig.shows("not a url &lt;x&gt;")) << rig.markup();
  click(2);
  EXPECT_TRUE(rig.sent().empty());
  // A login is still tried with what is typed: the dispatcher reports what fails.
  click(0);
  EXPECT_EQ(rig.sent(), std::vector<Action>{Action::LoginWithGitLab{"not a url <x>"}});
}

TEST_F(SettingsForm, SaveSendsWhatIsTypedNotWhatTheLastRenderingShowed) {
  open();
  // Typed and clicked in one turn, before a render: the typed interval is saved...
  rig.send(Event::Input, id("input", 1, Event::Input), "120", false);
  click(2);
  // Taking the list also empties it, which is why the check at the end can expect nothing although
  // a save was sent before.
  const auto sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<Action::SaveSettings>(sent[0]).settings.poll_seconds, 120u);
  // ... and one the form refuses is not, though the rendering allowed saving.
  rig.send(Event::Input, id("input", 1, Event::Input), "5", false);
  // The last rendering still belongs to valid input, so Save has to validate the current text when
  // it is clicked.
  click(2);
  EXPECT_TRUE(rig.sent().empty());
}

TEST_F(SettingsForm, TheStatusLineShowsTheDispatchersNotice) {
  open();
  // The angle brackets check that the notice is escaped. The error flag picks the colour: green
  // for false, red for true.
  rig.shared.settings_status.set(kq_desktop_client::notice::Notice{"Connected as <Jane>", false});
  rig.run();
  EXPECT_TRUE(rig.shows(
      "<span class=\"text-emerald-700 dark:text-emerald-400\">Connected as &lt;Jane&gt;</span>"))
      << rig.markup();
  rig.shared.settings_status.set(kq_desktop_client::notice::Notice{"refused", true});
  rig.run();
  EXPECT_TRUE(rig.shows("<span class=\"text-red-600 dark:text-red-400\">refused</span>"));
}

}  // namespace
}  // namespace kq_menubar::testing
