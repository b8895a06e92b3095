/*
 * Builds the tray menu as a plain list of rows, without touching the native menu. menu_model
 * collects the rows in a Rows object: first working time, tickets, open pages and the time account
 * from the summary, then a connection problem, an available update and the fixed commands. Each
 * optional block adds its own leading separator, so a block that is left out leaves no stray line
 * behind. Texts are looked up in the given language while the rows are added.
 */
#include <kq_i18n/translate.h>
#include <kq_menubar/tray/model.h>

namespace kq_menubar::tray::model {

namespace {

using kq_gnome_wasm::summary::Summary;
using kq_i18n::translate::Args;
namespace ta = action::tray_action;

// A running ticket whose elapsed text is missing still shows a running time.
constexpr std::string_view kNoElapsed = "0:00:00";

// Collects the rows in menu order. A row from info() has no action, which the native menu shows as
// disabled; a row from command() carries the action it triggers.
class Rows {
 public:
  explicit Rows(kq_i18n::Lang lang) : lang_(lang) {}

  void separator() { rows_.emplace_back(MenuEntry::Separator{}); }
  void info(std::string_view id, const Args& args = Args()) {
    rows_.emplace_back(MenuEntry::Item{lang_.lookup(id, args), std::nullopt});
  }
  void command(std::string_view id, TrayAction action, const Args& args = Args()) {
    rows_.emplace_back(MenuEntry::Item{lang_.lookup(id, args), std::move(action)});
  }
  // Moves the list out, so the object is spent after this call.
  std::vector<MenuEntry> take() { return std::move(rows_); }

 private:
  kq_i18n::Lang lang_;
  std::vector<MenuEntry> rows_;
};

void summary_rows(Rows& rows, const Summary& summary) {
  const auto& working = summary.working;
  // Both are needed for the stop text, which shows the elapsed time. The action is the same toggle
  // in either branch; only the label differs.
  if (working.running && working.elapsed_text) {
    rows.command("menu-tray-working-time-stop", ta::ToggleWorkingTime{},
                 Args().set("elapsed", *working.elapsed_text).set("today", working.today_text));
  } else {
    rows.command("menu-tray-working-time-start", ta::ToggleWorkingTime{},
                 Args().set("today", working.today_text).set("week", working.week_text));
  }
  rows.command("menu-tray-working-time-book",
               ta::Book{action::BookChoice{action::BookChoice::WorkingTime{}}});
  rows.separator();

  for (const auto& ticket : summary.tickets) {
    const kq_core::ids::TicketKey key(ticket.key);
    // Stop names the running entry, while Start names the ticket. The row's action therefore
    // changes when a timer starts or stops, and TrayMenu::same_structure then reports a different
    // menu.
    if (ticket.running_entry) {
      rows.command("menu-tray-ticket-stop", ta::Stop{*ticket.running_entry},
                   Args()
                       .set("reference", ticket.label)
                       .set("title", ticket.title)
                       .set("elapsed", ticket.elapsed_text.value_or(std::string(kNoElapsed))));
    } else {
      rows.command("menu-tray-ticket-start", ta::Start{key},
                   Args()
                       .set("reference", ticket.label)
                       .set("title", ticket.title)
                       .set("today", ticket.today_text));
    }
    // Booking is offered whether or not the ticket is running.
    rows.command("menu-tray-ticket-book",
                 ta::Book{action::BookChoice{action::BookChoice::Ticket{key}}},
                 Args().set("reference", ticket.label));
  }
  // Without tickets a disabled row says so, in place of an empty block between separators.
  if (summary.tickets.empty()) rows.info("menu-tray-no-tickets");

  if (!summary.pages.empty()) {
    rows.separator();
    rows.info("client-open-pages");
    for (const auto& page : summary.pages) {
      const kq_core::ids::TicketKey key(page.key);
      // Each page gives two rows with the same key, one to start the ticket and one to track it.
      // The device is named only in the first.
      rows.command(
          "menu-tray-open-page-start", ta::Start{key},
          Args().set("reference", page.label).set("title", page.title).set("device", page.device));
      rows.command("menu-tray-open-page-track", ta::Track{key},
                   Args().set("reference", page.label));
    }
  }

  // The account rows are information only and trigger nothing.
  if (summary.time_account) {
    const auto& account = *summary.time_account;
    rows.separator();
    rows.info("menu-tray-time-account", Args()
                                            .set("target", account.target_until_today_text)
                                            .set("booked", account.week_worked_text)
                                            .set("delta", account.week_delta_text));
    rows.info("menu-tray-rest-of-week", Args().set("rest", account.target_rest_of_week_text));
  }
}

}  // namespace

std::vector<MenuEntry> menu_model(const std::optional<Summary>& summary,
                                  const kq_desktop_client::conn::ConnectionState& conn,
                                  const std::optional<update::UpdateInfo>& update,
                                  kq_i18n::Lang lang) {
  Rows rows(lang);
  // Before the first state document there is no summary, and the menu begins with the separator of
  // the next block.
  if (summary) summary_rows(rows, *summary);

  if (auto problem = conn.problem(lang)) {
    rows.separator();
    rows.info("menu-tray-problem", Args().set("problem", *problem));
    // The retry row sends the ordinary Refresh action and exists only while there is a problem.
    rows.command("client-retry", ta::Refresh{});
  }
  if (update) {
    rows.separator();
    rows.command("menu-tray-update", ta::DownloadUpdate{}, Args().set("version", update->version));
  }

  // These rows do not depend on the arguments, apart from the language, so the window, the
  // settings and quitting stay reachable without a connection.
  rows.separator();
  rows.command("menu-tray-open-window", ta::OpenWindow{});
  rows.command("client-open-web-app", ta::OpenWebApp{});
  rows.command("menu-tray-activity", ta::OpenActivity{});
  rows.command("menu-tray-check-updates", ta::CheckForUpdates{});
  rows.command("menu-tray-settings", ta::OpenSettings{});
  rows.command("menu-tray-quit", ta::Quit{});
  return rows.take();
}

}  // namespace kq_menubar::tray::model
