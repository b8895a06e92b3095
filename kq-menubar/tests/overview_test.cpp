// The overview tab from the service's state fixtures: what it lists in both languages, and the one
// action each of its buttons sends (none for start/stop while a write is in flight).
#include <gtest/gtest.h>
#include <kq_menubar/ui/overview.h>

#include <string>
#include <vector>

#include "tabs.h"

namespace kq_menubar::testing {
namespace {

using kq_desktop_client::conn::ConnectionState;
using kq_web::html::Event;
using kq_web::html::Node;

const std::string kBilling = "gitlab|https://gitlab.example.com|platform/billing|issue|1423";
const std::string kMerge = "gitlab|https://gitlab.example.com|platform/billing|merge_request|587";
const std::string kLedger = "gitlab|https://gitlab.example.com|platform/ledger|issue|77";

const Node* with_key(const Node& node, const std::string& key) {
  if (const auto* a = node.attribute("data-key"); a && a->value == key) return &node;
  for (const auto& c : node.children()) {
    if (const auto* found = with_key(*c, key)) return found;
  }
  return nullptr;
}

struct Overview : ::testing::Test {
  TabRig rig;
  void SetUp() override {
    rig.mount(ui::overview::Overview);
    rig.load_state();
  }
  // The handler of the element with class `token` inside the row of `key`.
  std::string in_row(const std::string& key, std::string_view token, Event event = Event::Click) {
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
    EXPECT_TRUE(rig.shows(">" + lang.lookup("client-tickets") + "<")) << m;
    EXPECT_TRUE(rig.shows(">" + lang.lookup("client-open-pages") + "<")) << m;
    EXPECT_FALSE(rig.shows(lang.lookup("client-no-tickets")));
    EXPECT_TRUE(rig.shows("Ledger export times out for large months"));
    EXPECT_TRUE(rig.shows("Chrome on jane-desktop"));  // the page's device pill
    // Three tracked tickets in the document's order, then the one untracked page; a tracked page
    // is not listed twice.
    std::vector<std::string> keys;
    std::vector<const Node*> all;
    kq_menubar::testing::find_tags(rig.tree(), "div", all);
    for (const Node* n : all) {
      if (const auto* k = n->attribute("data-key")) keys.push_back(k->value);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  kBilling, kMerge, "github|https://github.com|acme/menubar|issue|88", kLedger}))
        << m;
    EXPECT_NE(rig.by_class("kq-page-ticket"), nullptr);
    EXPECT_NE(rig.by_class("kq-ticket"), nullptr);
    EXPECT_TRUE(rig.shows("id=\"kq-footer\"")) << m;
    EXPECT_TRUE(rig.shows("id=\"kq-time-account\"")) << m;
  }
}

TEST(OverviewRender, WithoutAStateDocumentOnlyConnectingShowsALine) {
  TabRig rig;
  rig.mount(ui::overview::Overview);
  const std::string connecting = rig.shared.lang.lookup("client-connecting");
  EXPECT_TRUE(rig.shows(connecting)) << rig.markup();
  rig.shared.conn.set(ConnectionState::NotConfigured{});
  rig.run();
  EXPECT_FALSE(rig.shows(connecting));
  EXPECT_TRUE(rig.shows(rig.shared.lang.lookup("client-conn-not-configured"))) << rig.markup();
  EXPECT_EQ(rig.by_class("kq-wt-toggle"), nullptr);
}

TEST(OverviewRender, NoTicketsNoPagesNoAccount) {
  TabRig rig;
  rig.mount(ui::overview::Overview);
  rig.load_state("state_minimal.json");
  EXPECT_TRUE(rig.shows(">" + rig.shared.lang.lookup("client-tickets") + "<"));
  EXPECT_TRUE(rig.shows(rig.shared.lang.lookup("client-no-tickets"))) << rig.markup();
  EXPECT_FALSE(rig.shows(rig.shared.lang.lookup("client-open-pages")));
  EXPECT_EQ(rig.by_class("kq-page-ticket"), nullptr);
  EXPECT_FALSE(ui::overview::account_line(std::nullopt));
  EXPECT_FALSE(rig.shows("id=\"kq-time-account\"")) << rig.markup();
}

TEST_F(Overview, EachButtonSendsItsOneAction) {
  const auto running = rig.summary.memo.peek()->tickets[1].running_entry;
  ASSERT_TRUE(running);
  using tray::BookChoice;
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
    EXPECT_EQ(rig.sent(), std::vector<Action>{c.expected});
  }
  // The running ticket's star is disabled: no untracking while its timer runs.
  const Node* star = find_class(*with_key(rig.tree(), kMerge), "kq-star");
  ASSERT_NE(star, nullptr);
  EXPECT_NE(star->attribute("disabled"), nullptr);
}

TEST_F(Overview, WhileAWriteIsInFlightStartAndStopSendNothingTheRestStillGoesOut) {
  rig.shared.writing.set(true);
  rig.run();
  for (const auto& id :
       {in_row(kBilling, "kq-toggle"), in_row(kMerge, "kq-toggle"),
        in_row(kLedger, "kq-page-toggle"), rig.handler("kq-wt-toggle", Event::Click)}) {
    rig.click(id);
  }
  EXPECT_TRUE(rig.sent().empty());
  rig.click(in_row(kLedger, "kq-page-book"));
  rig.click(in_row(kBilling, "kq-star"));
  EXPECT_EQ(rig.sent().size(), 2u);
  // The guard reads the flag at the click, not at the render.
  rig.shared.writing.set(false);
  rig.click(rig.handler("kq-wt-toggle", Event::Click));
  EXPECT_EQ(rig.sent(), std::vector<Action>{Action::SetWorkingTime{false}});
}

}  // namespace
}  // namespace kq_menubar::testing
