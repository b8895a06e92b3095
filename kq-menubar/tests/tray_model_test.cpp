/*
 * Checks the tray menu as plain data: for a summary, a connection state, an available update and a
 * language, which rows appear, in what order, with what text and what command. The helpers build
 * expected rows and sample summaries, `cases()` pairs each set of inputs with its full list of
 * rows, and one test runs them through `menu_model` and compares the lists. The sections before
 * the fixed rows differ from case to case, so they are written out and then joined to the fixed
 * rows. On a mismatch the case name and a readable dump of the actual rows are printed.
 */
#include <gtest/gtest.h>
#include <kq_menubar/tray/model.h>

#include <string>
#include <vector>

namespace kq_menubar::tray::model {
namespace {

using kq_core::ids::TicketKey;
using kq_desktop_client::conn::ConnectionState;
using kq_gnome_wasm::summary::Summary;
using kq_i18n::Lang;
using update::UpdateInfo;

// A ticket key is one string of five parts split by bars. A and B share the first three parts and
// differ in kind and number.
constexpr std::string_view kKeyA = "gitlab|https://git.example.com|team/app|issue|12";
constexpr std::string_view kKeyB = "gitlab|https://git.example.com|team/app|merge_request|7";
constexpr std::string_view kPage = "github|https://github.com|org/lib|issue|3";

// The text must be a valid UUID, since the parse result is dereferenced straight away.
kq_core::entry::EntryId entry_id(std::string_view text) {
  return kq_core::entry::EntryId{*kq_core::Uuid::parse(text)};
}
// Shared so that the running ticket in `full_summary` and the expected Stop command name the same
// entry.
const kq_core::entry::EntryId kRunning = entry_id("0f8fad5b-d9cb-469f-a165-70867728950e");

MenuEntry sep() {
  return MenuEntry::Separator{};
}
// An empty action marks a row that only informs, such as a warning or a heading; `cmd` rows carry
// the action to send when chosen.
MenuEntry info(std::string label) {
  return MenuEntry::Item{std::move(label), std::nullopt};
}
MenuEntry cmd(std::string label, TrayAction action) {
  return MenuEntry::Item{std::move(label), std::move(action)};
}
TicketKey key(std::string_view text) {
  return TicketKey(std::string(text));
}

// The working time stopped at 1:05 today, 12:30 this week.
Summary bare_summary() {
  Summary s;
  s.working.today_text = "1:05";
  s.working.week_text = "12:30";
  return s;
}

// Working time running, a running ticket without its elapsed text, a stopped ticket, one open
// page and a time account.
Summary full_summary() {
  Summary s = bare_summary();
  s.working.running = true;
  s.working.elapsed_text = "0:42:07";
  s.tickets.resize(2);
  s.tickets[0].key = kKeyA;
  s.tickets[0].label = "#12";
  // The angle brackets and the ampersand must reach the label unchanged; escaping for a menu layer
  // is left to the port's implementations.
  s.tickets[0].title = "Fix the <login> & more";
  // Marked running but given no `elapsed_text`, so its row shows 0:00:00 and still offers Stop.
  // That command carries `running_entry`, not the ticket key.
  s.tickets[0].running = true;
  s.tickets[0].running_entry = kRunning;
  s.tickets[0].today_text = "0:10";
  s.tickets[1].key = kKeyB;
  s.tickets[1].label = "!7";
  // The title already contains the label, yet the row shows both: `!7 team/app!7`.
  s.tickets[1].title = "team/app!7";
  s.tickets[1].today_text = "2:00";
  s.tickets[1].elapsed_text = "9:99:99";  // not running: never shown
  s.pages.resize(1);
  s.pages[0].key = kPage;
  s.pages[0].label = "#3";
  s.pages[0].title = "Crash on start";
  s.pages[0].device = "Laptop";
  s.time_account.emplace();
  // The figures are ready-made texts that fit together, 12:30 - 16:00 = -3:30; the expected rows
  // place them in a sentence as they are.
  s.time_account->target_until_today_text = "16:00";
  s.time_account->week_worked_text = "12:30";
  s.time_account->week_delta_text = "-3:30";
  s.time_account->target_rest_of_week_text = "24:00";
  return s;
}

// The seven rows that end every expected menu. The leading separator belongs to them, so a head
// passed to `join` must not end with one of its own.
std::vector<MenuEntry> fixed_rows(Lang lang) {
  namespace ta = action::tray_action;
  if (lang == Lang::De) {
    return {sep(),
            cmd("Fenster öffnen", ta::OpenWindow{}),
            cmd("Web-App öffnen", ta::OpenWebApp{}),
            cmd("Verlauf…", ta::OpenActivity{}),
            cmd("Nach Updates suchen…", ta::CheckForUpdates{}),
            cmd("Einstellungen…", ta::OpenSettings{}),
            cmd("Beenden", ta::Quit{})};
  }
  return {sep(),
          cmd("Open window", ta::OpenWindow{}),
          cmd("Open web app", ta::OpenWebApp{}),
          cmd("Activity…", ta::OpenActivity{}),
          cmd("Check for updates…", ta::CheckForUpdates{}),
          cmd("Settings…", ta::OpenSettings{}),
          cmd("Quit", ta::Quit{})};
}

// Takes the head by value and appends to that copy, so a call can pass a braced list directly.
std::vector<MenuEntry> join(std::vector<MenuEntry> head, const std::vector<MenuEntry>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The four inputs of `menu_model`, the rows they must give, and a name that is printed on failure.
struct Case {
  std::string name;
  std::optional<Summary> summary;
  ConnectionState conn;
  std::optional<UpdateInfo> update;
  Lang lang;
  std::vector<MenuEntry> expected;
};

std::vector<Case> cases() {
  namespace ta = action::tray_action;
  const BookChoice working_time{BookChoice::WorkingTime{}};
  // A working time marked running without its elapsed text is shown as stopped, with the start
  // form. A running ticket without one is treated differently: it keeps Stop and shows 0:00:00.
  Summary running_without_elapsed = bare_summary();
  running_without_elapsed.working.running = true;
  // Connecting and Connected add no warning. Offline puts its reason into the warning,
  // NotConfigured and Unauthorized have fixed sentences, and each warning is followed by a retry
  // command. With a summary that has neither tickets nor pages, one `No tickets` row stands in for
  // those sections; without a summary even the working-time rows are absent. The English full case
  // has 19 rows before the fixed ones, 26 in total. Of the update, the version is shown but the
  // download address appears in no expected row.
  return {
      {"no state yet: the fixed rows", std::nullopt, ConnectionState::Connecting{}, std::nullopt,
       Lang::En, fixed_rows(Lang::En)},
      {"not configured, no state", std::nullopt, ConnectionState::NotConfigured{}, std::nullopt,
       Lang::De,
       join({sep(), info("⚠ Nicht verbunden – in den Einstellungen mit GitLab anmelden"),
             cmd("Erneut versuchen", ta::Refresh{})},
            fixed_rows(Lang::De))},
      {"working time only", bare_summary(), ConnectionState::Connected{}, std::nullopt, Lang::En,
       join({cmd("▶ Start working time — today 1:05 · week 12:30", ta::ToggleWorkingTime{}),
             cmd("+ Book working time…", ta::Book{working_time}), sep(), info("No tickets")},
            fixed_rows(Lang::En))},
      {"running flag without elapsed text shows the start form", running_without_elapsed,
       ConnectionState::Connected{}, std::nullopt, Lang::De,
       join({cmd("▶ Arbeitszeit starten — heute 1:05 · Woche 12:30", ta::ToggleWorkingTime{}),
             cmd("+ Arbeitszeit buchen…", ta::Book{working_time}), sep(), info("Keine Tickets")},
            fixed_rows(Lang::De))},
      {"everything, English", full_summary(), ConnectionState::Offline{"connection refused"},
       UpdateInfo{"1.4.0", "https://example.com/dl"}, Lang::En,
       join({cmd("■ Stop working time — running 0:42:07 · today 1:05", ta::ToggleWorkingTime{}),
             cmd("+ Book working time…", ta::Book{working_time}), sep(),
             cmd("■ #12 Fix the <login> & more — running 0:00:00", ta::Stop{kRunning}),
             cmd("+ Book #12…", ta::Book{BookChoice::Ticket{key(kKeyA)}}),
             cmd("▶ !7 team/app!7 — today 2:00", ta::Start{key(kKeyB)}),
             cmd("+ Book !7…", ta::Book{BookChoice::Ticket{key(kKeyB)}}), sep(),
             info("Open in the browser"),
             cmd("▶ #3 Crash on start — open in Laptop", ta::Start{key(kPage)}),
             cmd("+ Track #3", ta::Track{key(kPage)}), sep(),
             info("Target until today 16:00 · booked 12:30 (-3:30)"), info("Rest of week 24:00"),
             sep(), info("⚠ Service unreachable: connection refused"),
             cmd("Try again", ta::Refresh{}), sep(),
             cmd("Update 1.4.0 available – download", ta::DownloadUpdate{})},
            fixed_rows(Lang::En))},
      {"everything, German", full_summary(), ConnectionState::Unauthorized{},
       UpdateInfo{"1.4.0", "https://example.com/dl"}, Lang::De,
       join({cmd("■ Arbeitszeit stoppen — läuft 0:42:07 · heute 1:05", ta::ToggleWorkingTime{}),
             cmd("+ Arbeitszeit buchen…", ta::Book{working_time}), sep(),
             cmd("■ #12 Fix the <login> & more — läuft 0:00:00", ta::Stop{kRunning}),
             cmd("+ #12 buchen…", ta::Book{BookChoice::Ticket{key(kKeyA)}}),
             cmd("▶ !7 team/app!7 — heute 2:00", ta::Start{key(kKeyB)}),
             cmd("+ !7 buchen…", ta::Book{BookChoice::Ticket{key(kKeyB)}}), sep(),
             info("Im Browser geöffnet"),
             cmd("▶ #3 Crash on start — offen in Laptop", ta::Start{key(kPage)}),
             cmd("+ #3 tracken", ta::Track{key(kPage)}), sep(),
             info("Soll bis heute 16:00 · gebucht 12:30 (-3:30)"), info("Rest Woche 24:00"), sep(),
             info("⚠ Verbindung nicht mehr gültig – in den Einstellungen erneut anmelden"),
             cmd("Erneut versuchen", ta::Refresh{}), sep(),
             cmd("Update 1.4.0 verfügbar – herunterladen", ta::DownloadUpdate{})},
            fixed_rows(Lang::De))},
      {"update without state", std::nullopt, ConnectionState::Connected{},
       UpdateInfo{"2.0.0", "https://example.com/dl"}, Lang::En,
       join({sep(), cmd("Update 2.0.0 available – download", ta::DownloadUpdate{})},
            fixed_rows(Lang::En))},
  };
}

// Gives one line per row for the failure message. `item()` is null for a separator, which becomes
// dashes; a command adds its log form, so rows with the same label but different actions can be
// told apart.
std::string describe(const std::vector<MenuEntry>& rows) {
  std::string out;
  for (const MenuEntry& row : rows) {
    if (const MenuEntry::Item* item = row.item()) {
      out += item->label + (item->action ? "  => " + action::log_form(*item->action) : "  (info)");
    } else {
      out += "----";
    }
    out += "\n";
  }
  return out;
}

TEST(TrayModel, RowsFollowTheSummaryTheConnectionAndTheUpdate) {
  for (const Case& c : cases()) {
    const auto rows = menu_model(c.summary, c.conn, c.update, c.lang);
    // The whole list is compared, so a missing separator, a swapped row or a wrong command payload
    // fails just as a wrong label does.
    EXPECT_EQ(rows, c.expected) << c.name << "\n" << describe(rows);
  }
}

}  // namespace
}  // namespace kq_menubar::tray::model
