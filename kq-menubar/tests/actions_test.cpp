/*
 * Pins the text that log_form produces for tray commands, window actions and update information.
 * Two tests walk tables that pair a command with its expected form; the later ones check escaping,
 * the token that stays out of the form, and the raw value of a booking choice. The tables share
 * the constants below, and no test leaves state behind, so the order in which they run does not
 * matter.
 */
#include <gtest/gtest.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/update.h>

#include <string>

namespace {

using kq_core::entry::EntryId;
using kq_core::ids::TicketKey;
using kq_menubar::Action;
using kq_menubar::tray::BookChoice;
using kq_menubar::tray::TrayAction;

const TicketKey kKey("gitlab|https://git.example.com|group/app|issue|42");
const EntryId kEntry{kq_core::Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427").value()};
// Must spell the same key as kKey, because the tables compare whole strings. A key is rendered in
// quotes inside its type name, an entry id without quotes.
constexpr const char* kKeyForm =
    R"(TicketKey("gitlab|https://git.example.com|group/app|issue|42"))";

TEST(CommandLogForms, EveryTrayCommandRendersItsNameAndPayload) {
  // A std::string, because "Start(" + kKeyForm would add two pointers, which does not compile.
  const std::string key = kKeyForm;
  const struct {
    TrayAction action;
    std::string form;
  } cases[] = {
      {TrayAction::ToggleWorkingTime{}, "ToggleWorkingTime"},
      {TrayAction::Start{kKey}, "Start(" + key + ")"},
      {TrayAction::Stop{kEntry}, "Stop(EntryId(1b4e28ba-2fa1-11d2-883f-0016d3cca427))"},
      {TrayAction::Track{kKey}, "Track(" + key + ")"},
      {TrayAction::Book{BookChoice::WorkingTime{}}, "Book(WorkingTime)"},
      {TrayAction::Book{BookChoice::Ticket{kKey}}, "Book(Ticket(" + key + "))"},
      {TrayAction::OpenWindow{}, "OpenWindow"},
      {TrayAction::OpenActivity{}, "OpenActivity"},
      {TrayAction::OpenSettings{}, "OpenSettings"},
      {TrayAction::OpenWebApp{}, "OpenWebApp"},
      {TrayAction::DownloadUpdate{}, "DownloadUpdate"},
      {TrayAction::CheckForUpdates{}, "CheckForUpdates"},
      {TrayAction::Refresh{}, "Refresh"},
      {TrayAction::Quit{}, "Quit"},
  };
  // log_form is found through the namespace of its argument. EXPECT_EQ lets the remaining rows run
  // after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(log_form(c.action), c.form);
}

TEST(CommandLogForms, EveryActionRendersItsNameAndPayload) {
  const std::string key = kKeyForm;
  // Only two fields are set. panel_mode, theme and autostart print their defaults, so changing a
  // default changes the expected SaveSettings row.
  kq_desktop_client::settings::Settings settings;
  settings.service_url = "https://time.example.com/";
  settings.poll_seconds = 45;
  // Whole coordinates keep one decimal: 24 is rendered as 24.0 and -3 as -3.0. The second
  // TestConnection field, "tok", does not appear in the form.
  const struct {
    Action action;
    std::string form;
  } cases[] = {
      {Action::Tray{TrayAction::OpenWindow{}}, "Tray(OpenWindow)"},
      {Action::StartTimer{kKey}, "StartTimer(" + key + ")"},
      {Action::StopTimer{kEntry}, "StopTimer(EntryId(1b4e28ba-2fa1-11d2-883f-0016d3cca427))"},
      {Action::SetWorkingTime{true}, "SetWorkingTime(true)"},
      {Action::SetWorkingTime{false}, "SetWorkingTime(false)"},
      {Action::Untrack{kKey}, "Untrack(" + key + ")"},
      {Action::Track{kKey}, "Track(" + key + ")"},
      {Action::TrackAndBook{kKey}, "TrackAndBook(" + key + ")"},
      {Action::Book{{kq_core::proto::BookTargetDto::WorkingTime{}, "1h 30m", "standup"}},
       R"(Book(BookRequest { target: WorkingTime, text: "1h 30m", note: "standup" }))"},
      {Action::OpenUrl{"https://example.com/a?b=1"}, R"(OpenUrl("https://example.com/a?b=1"))"},
      {Action::OpenBooking{BookChoice::Ticket{kKey}}, "OpenBooking(Ticket(" + key + "))"},
      {Action::ToggleWindowAt{1280.5, 24}, "ToggleWindowAt { x: 1280.5, y: 24.0 }"},
      {Action::ToggleWindowAt{-3, 0.125}, "ToggleWindowAt { x: -3.0, y: 0.125 }"},
      {Action::SaveSettings{settings},
       R"(SaveSettings { settings: Settings { service_url: "https://time.example.com/", )"
       R"(poll_seconds: 45, panel_mode: Both, theme: Auto, autostart: false } })"},
      {Action::TestConnection{"https://time.example.com", "tok"},
       R"(TestConnection { base_url: "https://time.example.com" })"},
      {Action::LoginWithGitLab{"https://time.example.com"},
       R"(LoginWithGitLab { base_url: "https://time.example.com" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_form(c.action), c.form);
}

TEST(CommandLogForms, UserTextCannotForgeALogLineOrShowTheToken) {
  // The quote and the line break come out as \" and \n, two characters each, so the text stays on
  // one log line. The raw literal below holds those backslashes as written.
  EXPECT_EQ(log_form(Action{Action::OpenUrl{"https://x/\"\n INFO forged"}}),
            R"(OpenUrl("https://x/\"\n INFO forged"))");
  const std::string form =
      log_form(Action{Action::TestConnection{"https://a\tb", "secret-device-token"}});
  EXPECT_EQ(form, R"(TestConnection { base_url: "https://a\tb" })");
  EXPECT_EQ(form.find("secret"), std::string::npos);
}

TEST(BookChoiceValue, IsTheWorkingTimeWordOrTheKeyByteForByte) {
  EXPECT_EQ(BookChoice(BookChoice::WorkingTime{}).value(), "working_time");
  // Markup, quotes, a space, a non-ASCII letter and %20 would show up as a difference if value()
  // escaped or decoded the key.
  const std::string odd = R"(gitlab|https://g.example|a/<b>&"c"|issue|7 ü%20)";
  EXPECT_EQ(BookChoice(BookChoice::Ticket{TicketKey(odd)}).value(), odd);
}

TEST(UpdateInfoLogForm, QuotesBothFields) {
  EXPECT_EQ(log_form(kq_menubar::UpdateInfo{"1.4.0", "https://x/\"y\""}),
            R"(UpdateInfo { version: "1.4.0", url: "https://x/\"y\"" })");
}

}  // namespace
