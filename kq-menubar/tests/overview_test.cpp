// The overview tab from the service's state fixtures: what it lists in both languages, and the one
// action each of its buttons sends (none for start/stop while a write is in flight).
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_menubar/ui/overview.h>
#include <kq_ui_kit/kit.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tabs.h"

namespace kq_menubar::testing {
namespace {

using kq_desktop_client::conn::ConnectionState;
using kq_web::html::Event;
using kq_web::html::Node;
namespace html = kq_web::html;

// The three tickets play fixed parts in the fixture: the first is tracked and idle, the second is
// tracked with its timer running, and the third is an open page that is not tracked. The tests
// below rely on this to reach start, stop and the buttons of a page row.
const std::string kBilling = "gitlab|https://gitlab.example.com|platform/billing|issue|1423";
const std::string kMerge = "gitlab|https://gitlab.example.com|platform/billing|merge_request|587";
const std::string kLedger = "gitlab|https://gitlab.example.com|platform/ledger|issue|77";

// Depth first, the node itself before its children. Where a key occurs twice the first in page
// order wins; null means that no element has it.
const Node* with_key(const Node& node, const std::string& key) {
  if (const auto* a = node.attribute("data-key"); a && a->value == key) return &node;
  for (const auto& c : node.children()) {
    if (const auto* found = with_key(*c, key)) return found;
  }
  return nullptr;
}

// Every element whose class list holds `token`, depth first.
void all_with_class(const Node& node, std::string_view token, std::vector<const Node*>& out) {
  if (const auto* cls = node.attribute("class")) {
    // Compares whole words of the class list, so looking for `kq-page` does not find
    // `kq-page-ticket`, as a substring search would.
    std::istringstream words(cls->value);
    for (std::string w; words >> w;) {
      if (w == token) {
        out.push_back(&node);
        // An element that names the class twice is still listed once.
        break;
      }
    }
  }
  // Goes on below a match too, so matching elements nested in one another are all listed.
  for (const auto& c : node.children()) all_with_class(*c, token, out);
}

const Node* with_id(const Node& node, std::string_view id) {
  if (const auto* a = node.attribute("id"); a && a->value == id) return &node;
  for (const auto& c : node.children()) {
    if (const auto* found = with_id(*c, id)) return found;
  }
  return nullptr;
}

// The text a node shows: its texts and its descendants' texts, in order.
std::string text_of(const Node& node) {
  if (node.kind() == Node::Kind::Text) return node.text();
  std::string out;
  for (const auto& c : node.children()) out += text_of(*c);
  return out;
}

// The first element whose own first text begins with `label`, depth first.
const Node* labelled(const Node& node, const std::string& label) {
  // Only the element's own first child counts, and it must be a text. A container that merely has
  // the label somewhere deeper is passed over, so the result is the element that carries the label
  // itself. The check for children comes first because the next lines read element 0.
  if (node.kind() == Node::Kind::Element && !node.children().empty() &&
      node.children()[0]->kind() == Node::Kind::Text &&
      node.children()[0]->text().starts_with(label)) {
    return &node;
  }
  for (const auto& c : node.children()) {
    if (const auto* found = labelled(*c, label)) return found;
  }
  return nullptr;
}

// Mounts the tab and loads the full fixture before each test. Tests that need another language,
// another document or none at all use a plain `TEST` with a rig of their own.
struct Overview : ::testing::Test {
  TabRig rig;
  void SetUp() override {
    rig.mount(ui::overview::Overview);
    rig.load_state();
  }
  // The handler of the element with class `token` inside the row of `key`.
  std::string in_row(const std::string& key, std::string_view token, Event event = Event::Click) {
    // Rows share their class names, so the search has to start at the row: from the root it would
    // return the first ticket's button whatever the key. A missing row, element or handler gives
    // an empty id.
    const Node* row = with_key(rig.tree(), key);
    if (row == nullptr) return {};
    const Node* node = find_class(*row, token);
    if (node == nullptr) return {};
    const auto id = node->handler(event);
    return id ? std::string(*id) : std::string();
  }
};

TEST(OverviewRender, ListsWorkingTimeTicketsOpenPagesAndTotalsInBothLanguages) {
  for (const kq_i18n::Lang lang : {kq_i18n::Lang::En, kq_i18n::Lang::De}) {
    TabRig rig(lang);
    rig.mount(ui::overview::Overview);
    rig.load_state();
    const std::string m = rig.markup();
    EXPECT_NE(rig.by_class("kq-wt-toggle"), nullptr) << m;
    // The angle brackets demand that the heading is the complete text between two tags. The check
    // for the "no tickets" line leaves them out, so that it fails wherever the words turn up.
    EXPECT_TRUE(rig.shows(">" + lang.lookup("client-tickets") + "<")) << m;
    EXPECT_TRUE(rig.shows(">" + lang.lookup("client-open-pages") + "<")) << m;
    EXPECT_FALSE(rig.shows(lang.lookup("client-no-tickets")));
    EXPECT_TRUE(rig.shows("Ledger export times out for large months"));
    EXPECT_TRUE(rig.shows("Chrome on jane-desktop"));  // the page's device pill
    // Three tracked tickets in the document's order, then the one untracked page; a tracked page
    // is not listed twice.
    std::vector<std::string> keys;
    std::vector<const Node*> all;
    // Collects every `div`, of which only those with a `data-key` are rows. As the list is in page
    // order, the comparison below checks the order of the rows as well as their number.
    kq_menubar::testing::find_tags(rig.tree(), "div", all);
    for (const Node* n : all) {
      if (const auto* k = n->attribute("data-key")) keys.push_back(k->value);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  kBilling, kMerge, "github|https://github.com|acme/menubar|issue|88", kLedger}))
        << m;
    // One row of each sort must be there: an open page and a tracked ticket.
    EXPECT_NE(rig.by_class("kq-page-ticket"), nullptr);
    EXPECT_NE(rig.by_class("kq-ticket"), nullptr);
    EXPECT_TRUE(rig.shows("id=\"kq-footer\"")) << m;
    EXPECT_TRUE(rig.shows("id=\"kq-time-account\"")) << m;
  }
}

// Nothing is loaded, so the tab has only the connection state to go by. It first shows the
// connecting line; once the state is "not configured" that line gives way to the one for this
// state, and the working-time button stays away throughout.
TEST(OverviewRender, WithoutAStateDocumentOnlyConnectingShowsALine) {
  TabRig rig;
  rig.mount(ui::overview::Overview);
  const std::string connecting = rig.shared.lang.lookup("client-connecting");
  EXPECT_TRUE(rig.shows(connecting)) << rig.markup();
  rig.shared.conn.set(ConnectionState::NotConfigured{});
  // Setting the signal does not render by itself at this point; the run lets the page catch up
  // before it is read.
  rig.run();
  EXPECT_FALSE(rig.shows(connecting));
  EXPECT_TRUE(rig.shows(rig.shared.lang.lookup("client-conn-not-configured"))) << rig.markup();
  EXPECT_EQ(rig.by_class("kq-wt-toggle"), nullptr);
}

// Empty lists are treated differently: the tickets keep their heading and get a line saying there
// are none, while the section for open pages disappears together with its heading.
TEST(OverviewRender, NoTicketsNoPagesNoAccount) {
  TabRig rig;
  rig.mount(ui::overview::Overview);
  rig.load_state("state_minimal.json");
  EXPECT_TRUE(rig.shows(">" + rig.shared.lang.lookup("client-tickets") + "<"));
  EXPECT_TRUE(rig.shows(rig.shared.lang.lookup("client-no-tickets"))) << rig.markup();
  EXPECT_FALSE(rig.shows(rig.shared.lang.lookup("client-open-pages")));
  EXPECT_EQ(rig.by_class("kq-page-ticket"), nullptr);
  // Asks the function directly as well, since the missing element alone would not show what it
  // returns for an absent account.
  EXPECT_FALSE(ui::overview::account_line(std::nullopt));
  EXPECT_FALSE(rig.shows("id=\"kq-time-account\"")) << rig.markup();
}

TEST_F(Overview, EachButtonSendsItsOneAction) {
  // Stopping names the running entry, not the ticket, so its id has to be taken from the summary.
  // Index 1 is the ticket of `kMerge`, the one whose timer runs.
  const auto running = rig.summary.memo.peek()->tickets[1].running_entry;
  ASSERT_TRUE(running);
  using tray::BookChoice;
  // The handler ids are looked up while the table is built, before the first click. The same
  // button gives different actions depending on its row: `kq-toggle` starts for the idle ticket
  // and stops for the running one, and `kq-wt-toggle` stops because the fixture's working time
  // runs.
  const struct {
    std::string handler;
    Action expected;
  } cases[] = {
      {in_row(kBilling, "kq-toggle"), Action::StartTimer{kq_core::ids::TicketKey(kBilling)}},
      {in_row(kMerge, "kq-toggle"), Action::StopTimer{*running}},
      {in_row(kBilling, "kq-book"),
       Action::OpenBooking{BookChoice::Ticket{kq_core::ids::TicketKey(kBilling)}}},
      {in_row(kBilling, "kq-star"), Action::Untrack{kq_core::ids::TicketKey(kBilling)}},
      {in_row(kBilling, "kq-title"),
       Action::OpenUrl{"https://gitlab.example.com/platform/billing/-/issues/1423"}},
      {in_row(kLedger, "kq-page-toggle"), Action::StartTimer{kq_core::ids::TicketKey(kLedger)}},
      {in_row(kLedger, "kq-page-book"), Action::TrackAndBook{kq_core::ids::TicketKey(kLedger)}},
      {in_row(kLedger, "kq-page-star"), Action::Track{kq_core::ids::TicketKey(kLedger)}},
      {rig.handler("kq-wt-toggle", Event::Click), Action::SetWorkingTime{false}},
      {rig.handler("kq-wt-book", Event::Click), Action::OpenBooking{BookChoice::WorkingTime{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(actions::log_form(c.expected));
    rig.click(c.handler);
    // Comparing with a list of one catches a button that sends a second action as well. It also
    // relies on `sent()` handing out only what came since the previous call.
    EXPECT_EQ(rig.sent(), std::vector<Action>{c.expected});
  }
  // The running ticket's star is disabled: no untracking while its timer runs.
  const Node* star = find_class(*with_key(rig.tree(), kMerge), "kq-star");
  ASSERT_NE(star, nullptr);
  // For a boolean attribute in HTML its presence is what disables the button, whatever its value,
  // so only that is checked.
  EXPECT_NE(star->attribute("disabled"), nullptr);
}

TEST_F(Overview, WhileAWriteIsInFlightStartAndStopSendNothingTheRestStillGoesOut) {
  // The flag is set and rendered first, so the ids below come from the page as it looks during a
  // write.
  rig.shared.writing.set(true);
  rig.run();
  // These are the four buttons that start or stop something: both tracked tickets, the open page
  // and the working time.
  for (const auto& id :
       {in_row(kBilling, "kq-toggle"), in_row(kMerge, "kq-toggle"),
        in_row(kLedger, "kq-page-toggle"), rig.handler("kq-wt-toggle", Event::Click)}) {
    rig.click(id);
  }
  EXPECT_TRUE(rig.sent().empty());
  rig.click(in_row(kLedger, "kq-page-book"));
  rig.click(in_row(kBilling, "kq-star"));
  // Booking an untracked page and untracking a ticket are not held back by the flag, so both
  // actions arrive.
  EXPECT_EQ(rig.sent().size(), 2u);
  // The guard reads the flag at the click, not at the render.
  rig.shared.writing.set(false);
  // No run lies between clearing the flag and this click, so the handler is still the one rendered
  // during the write. It has to send all the same.
  rig.click(rig.handler("kq-wt-toggle", Event::Click));
  EXPECT_EQ(rig.sent(), std::vector<Action>{Action::SetWorkingTime{false}});
}

// Checks that each number stands at its own label. That only proves something if no two numbers
// are equal, so the test first makes sure of this for the fixture and then compares the text of
// each place with the value formatted by the kit.
TEST(OverviewRender, EachFigureShowsWhereItsLabelSaysFromADocumentWhoseFiguresAllDiffer) {
  using kq_ui_kit::minutes_text;
  TabRig rig;
  rig.mount(ui::overview::Overview);
  rig.load_state();
  const auto& summary = *rig.summary.memo.peek();
  ASSERT_TRUE(summary.time_account);
  const auto& account = *summary.time_account;
  const auto& billing = summary.tickets[0];  // idle, with an estimate
  ASSERT_EQ(billing.key, kBilling);
  // Both optionals are dereferenced below, so the test has to stop here if one is empty.
  ASSERT_TRUE(billing.estimate_minutes && billing.spent_minutes);
  ASSERT_TRUE(summary.working.running);
  // A set keeps equal values once, so its size is 10 only if all ten figures differ. If today and
  // yesterday were both 90, say, the set would have 9 and the two could be swapped on the page
  // unnoticed.
  const std::set<int64_t> figures = {summary.today_minutes.count,
                                     summary.yesterday_minutes.count,
                                     summary.working.today_minutes.count,
                                     summary.working.week_minutes.count,
                                     account.balance.count,
                                     account.remaining_today.count,
                                     account.remaining_week.count,
                                     billing.today_minutes.count,
                                     billing.spent_minutes->count,
                                     billing.estimate_minutes->count};
  ASSERT_EQ(figures.size(), 10u) << "the fixture's figures must all differ";
  ASSERT_GT(account.remaining_today.count, 0);  // shown as a duration, not as the done mark
  ASSERT_GT(account.remaining_week.count, 0);

  const kq_i18n::Lang lang = rig.shared.lang;
  auto shown = [&](std::string_view token) {
    const Node* node = rig.by_class(token);
    // A missing element yields a text with its class name, so the failing comparison says which
    // one is absent instead of crashing on null.
    return node != nullptr ? text_of(*node) : "(no " + std::string(token) + ")";
  };
  auto left = [&](kq_core::Minutes m) {
    return kq_ui_kit::detail::message(lang, "ui-ta-left", "duration", minutes_text(m));
  };
  EXPECT_EQ(shown("kq-total-today"), minutes_text(summary.today_minutes));
  const Node* yesterday = labelled(rig.tree(), lang.lookup("ui-yesterday"));
  ASSERT_NE(yesterday, nullptr) << rig.markup();
  // The whole text of the element is compared, label and figure, so the value cannot come from a
  // neighbouring element.
  EXPECT_EQ(text_of(*yesterday),
            lang.lookup("ui-yesterday") + " " + minutes_text(summary.yesterday_minutes));
  // This place shows seconds, unlike the others, so it is compared with the seconds value and not
  // with the minutes in the set above.
  EXPECT_EQ(shown("kq-wt-elapsed"), kq_ui_kit::seconds_text(summary.working.today_seconds));
  const Node* working = with_id(rig.tree(), "kq-working-time");
  ASSERT_NE(working, nullptr);
  // The week's figure is one part of a larger block, so the formatted message is searched for
  // within the block's text.
  EXPECT_NE(text_of(*working).find(kq_ui_kit::detail::message(
                lang, "ui-wt-week", "duration", minutes_text(summary.working.week_minutes))),
            std::string::npos)
      << rig.markup();
  EXPECT_EQ(shown("kq-ta-diff"), kq_ui_kit::balance_text(account.balance));
  EXPECT_EQ(shown("kq-ta-today"), left(account.remaining_today));
  EXPECT_EQ(shown("kq-ta-week"), left(account.remaining_week));
  const Node* row = with_key(rig.tree(), kBilling);
  ASSERT_NE(row, nullptr);
  // Searched inside the row, because other tickets' rows have an element of this class too.
  const Node* today = find_class(*row, "kq-today");
  ASSERT_NE(today, nullptr);
  EXPECT_EQ(text_of(*today), minutes_text(billing.today_minutes));
  // The budget bar: spent, then the estimate.
  const std::string budget =
      minutes_text(*billing.spent_minutes) + " / " + minutes_text(*billing.estimate_minutes);
  // The expected text puts the spent time before the estimate, so swapped figures would not be
  // found.
  EXPECT_NE(text_of(*row).find(budget), std::string::npos) << html::to_html(*row);
}

TEST_F(Overview, OneTicketOpenOnTwoDevicesGivesTwoRowsThatOpenTheirOwnPage) {
  auto state = *rig.shared.state.peek();
  auto tablet = state.open_pages.at(1);
  // The copy must be of an untracked page: a tracked one is shown as a ticket and gets no page
  // row, and the test would then have no second row to look at.
  ASSERT_EQ(tablet.key, kLedger);
  ASSERT_FALSE(tablet.tracked);
  tablet.device = "Safari on jane-tablet";
  // The changed address is what tells the two rows apart when their titles are clicked.
  tablet.web_url += "#tablet";
  state.open_pages.push_back(tablet);
  // Installed before the state changes, so a warning from the rendering that follows is caught.
  kq_log::Capture capture;
  rig.shared.state.set(state);
  rig.run();
  // Keyed by ticket and device: no key repeats among the rows.
  EXPECT_FALSE(capture.contains("two children with the same key"));

  std::vector<const Node*> rows;
  all_with_class(rig.tree(), "kq-page-ticket", rows);
  // Stops the test unless there are exactly two rows, since the loop below reads `expected` by the
  // same index.
  ASSERT_EQ(rows.size(), 2u) << rig.markup();
  const std::string desktop_url = "https://gitlab.example.com/platform/ledger/-/issues/77";
  const struct {
    std::string device;
    std::string url;
  } expected[] = {{"Chrome on jane-desktop", desktop_url}, {tablet.device, tablet.web_url}};
  std::vector<std::string> titles;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(text_of(*find_class(*rows[i], "kq-page-pill")), expected[i].device);
    // The ids are copied out for both rows before anything is clicked. The click loop therefore no
    // longer needs the node pointers into the tree.
    titles.emplace_back(*find_class(*rows[i], "kq-page-title")->handler(Event::Click));
  }
  for (size_t i = 0; i < titles.size(); ++i) {
    rig.click(titles[i]);
    // Each title must open the page of its own device. Rows that shared one handler would send the
    // same address twice.
    EXPECT_EQ(rig.sent(), std::vector<Action>{Action::OpenUrl{expected[i].url}}) << titles[i];
  }
}

// A toggle's meaning changes with the state: what was "stop" in the old rendering is "start" in
// the new one. The test keeps the ids and the sequence number of the old page, lets a newer one be
// rendered, and then delivers clicks made on the old page. They must not be taken as starts.
TEST_F(Overview, AStopClickedOnARenderingOlderThanAStopElsewhereStartsNothing) {
  const std::string ticket_stop = in_row(kMerge, "kq-toggle");
  const std::string working_stop = rig.handler("kq-wt-toggle", Event::Click);
  // The number of the rendering the user is looking at; it goes along with the late clicks below.
  const uint64_t seen = rig.renderer.sequence();
  // A poll brings both timers stopped on another device.
  auto state = *rig.shared.state.peek();
  // Index 1 is again the ticket with the running timer. Clearing this and the working time gives
  // the document a poll would bring after both were stopped elsewhere.
  state.tracked.at(1).running = std::nullopt;
  state.running_working_time = std::nullopt;
  rig.shared.state.set(state);
  rig.run();
  // Without a newer rendering the clicks below would not be late, and the test would prove
  // nothing.
  ASSERT_GT(rig.renderer.sequence(), seen);
  ASSERT_NE(rig.by_class("kq-wt-start"), nullptr);
  // The user's clicks on the Stop buttons they saw arrive after that rendering.
  for (const auto& id : {ticket_stop, working_stop}) {
    // Sends the event with the old sequence number instead of using `rig.click`. The assertion
    // requires the host to accept it, so an empty action list cannot come from an event that was
    // never taken in.
    ASSERT_TRUE(rig.host.send({Event::Click, id, "", seen}));
    rig.run();
  }
  EXPECT_TRUE(rig.sent().empty());
  // What the page shows now does what it shows.
  rig.click(in_row(kMerge, "kq-toggle"));
  rig.click(rig.handler("kq-wt-toggle", Event::Click));
  // Ids looked up afresh belong to the current page, where both buttons start. This also shows
  // that the late clicks have not left the buttons dead.
  EXPECT_EQ(rig.sent(), (std::vector<Action>{Action::StartTimer{kq_core::ids::TicketKey(kMerge)},
                                             Action::SetWorkingTime{true}}));
}

}  // namespace
}  // namespace kq_menubar::testing
