// Every component of the kit in the real web view with the committed stylesheet, light and dark:
// each class the markup names has rules in the sheet, and they apply to the element.
#include <gtest/gtest.h>
#include <kq_ui_kit/activity.h>
#include <kq_ui_kit/buttons.h>
#include <kq_ui_kit/star.h>
#include <kq_ui_kit/ticket_row.h>
#include <kq_ui_kit/time_account.h>
#include <kq_ui_kit/totals.h>
#include <kq_ui_kit/working_time.h>
#include <kq_web_testing/webkit_page.h>

#include "harness.h"

namespace kq_ui_kit {
namespace {

namespace html = kq_web::html;
using kq_core::Instant;
using kq_core::Minutes;
using kq_core::Seconds;
using kq_web::component::child;
using kq_web::component::NoProps;
using model::activity::ActivityDay;
using model::activity::ActivityRow;
using model::activity::ActivityTicket;

// Each component in each of its looks.
html::NodePtr Gallery(const NoProps&) {
  std::vector<html::NodePtr> parts;
  int n = 0;
  auto add = [&](html::NodePtr node) { parts.push_back(std::move(node)); };
  auto key = [&] { return "g" + std::to_string(n++); };

  for (bool tracked : {false, true}) {
    for (bool disabled : {false, true}) {
      add(child(star::StarButton, star::StarButtonProps{"kq", tracked, disabled, {}}, key()));
    }
  }
  model::tickets::TicketRow row;
  row.key = "gitlab|https://git.example|team/app|issue|7";
  row.title = "A long title that does not fit on one line of the window at all, not even close";
  row.reference = "team/app#7";
  row.labels = {"bug"};
  row.milestone = "v2";
  row.closed = true;
  row.estimate = Minutes{60};
  row.presence = {"Ann", "Bo"};
  for (int look = 0; look < 4; ++look) {
    ticket_row::TicketRowViewProps p;
    p.row = row;
    p.row.total = Minutes{look * 40};
    if (look % 2 == 1) p.row.started = Instant::from_unix(0);
    p.now = Instant::from_unix(4000);
    p.hook = "kq";
    p.card = look >= 2;
    p.details = look != 0;
    p.href = "https://git.example/team/app/-/issues/7";
    p.since = "09:00";
    p.pill = "#7";
    if (look == 3) p.elapsed = Seconds{61};
    p.booking_open = look == 1;
    p.star = child(star::StarButton, star::StarButtonProps{"kq", look == 2, false, {}}, key());
    add(child(ticket_row::TicketRowView, p, key()));
  }
  for (bool running : {false, true}) {
    working_time::WorkingTimeRowProps p;
    if (running) p.started = Instant::from_unix(0);
    p.since = "08:00";
    p.today = Minutes{95};
    p.week = Minutes{600};
    p.now = Instant::from_unix(4000);
    p.booking_open = running;
    p.account = running ? model::account::AccountLine{Minutes{-5}, Minutes{0}, Minutes{30}, {}}
                        : model::account::AccountLine{Minutes{5}, Minutes{45}, Minutes{0}, "16:30"};
    add(child(working_time::WorkingTimeRow, p, key()));
  }
  add(child(totals::DayTotals, totals::DayTotalsProps{nullptr, Minutes{75}, Minutes{-5}}, key()));
  const ActivityTicket ticket{row.key, row.reference, "Fix", "https://git.example/7"};
  std::vector<ActivityRow> rows;
  for (const char* kind : {"booked", "started", "stopped", "deleted"}) {
    rows.push_back(ActivityRow{kind, kind, "\u25CF", "09:15", "team/app#7 Fix", ticket, "1:00"});
  }
  rows.push_back(ActivityRow{"wt", "corrected", "\u25CF", "09:20", "Working time", {}, "-0:30"});
  activity::ActivityListProps list;
  list.days = {ActivityDay{*kq_core::CivilDate::from_ymd(2026, 12, 17), "Today", rows}};
  list.on_show_all = [] {};
  list.link = [](ActivityTicket t) {
    return child(activity::ForgeLink, activity::ForgeLinkProps{std::move(t), {}}, "forge");
  };
  add(child(activity::ActivityList, list, key()));
  add(child(activity::ActivityList, activity::ActivityListProps{}, key()));
  return html::Element("main").attr("id", "gallery").children(parts).build();
}

// Per element of the gallery and class it names: the class's rules in the sheet (style rules at
// any depth of layers and media queries), whether one applies to the element now, and a report
// line for each class without a rule, each plain class none of whose rules apply, and each "dark:"
// class whose rules apply or not against the theme. Hook classes ("kq-...") have no rules.
constexpr std::string_view kAudit = R"js(
(() => {
  const rules = [];
  const collect = (list) => {
    for (const r of list) {
      if (r.selectorText !== undefined) rules.push(r.selectorText);
      if (r.cssRules) collect(r.cssRules);
    }
  };
  for (const sheet of document.styleSheets) collect(sheet.cssRules);
  const dark = document.documentElement.classList.contains('dark');
  const problems = new Set();
  let classes = 0;
  for (const el of document.querySelectorAll('#gallery, #gallery *')) {
    for (const cls of el.classList) {
      if (cls.startsWith('kq-')) continue;
      ++classes;
      const name = '.' + CSS.escape(cls);
      const own = rules.filter((sel) => sel.split(',').some((part) => {
        const at = part.indexOf(name);
        return at >= 0 && !/[\w\-\\]/.test(part.charAt(at + name.length));
      }));
      if (own.length === 0) { problems.add('no rule: ' + cls); continue; }
      const applies = own.some((sel) => { try { return el.matches(sel); } catch { return false; } });
      if (cls.startsWith('dark:') && !cls.slice(5).includes(':')) {
        if (applies !== dark) problems.add((dark ? 'not applied: ' : 'applied in light: ') + cls);
      } else if (!cls.includes(':') && !applies) {
        problems.add('not applied: ' + cls);
      }
    }
  }
  return classes + ' classes; ' + [...problems].sort().join(' | ');
})()
)js";

TEST(Stylesheet, EveryClassOfEveryComponentHasRulesThatApplyInLightAndDark) {
  kq_web::webkit_page::WebKitPage page;
  ASSERT_EQ(page.problem(), "");
  testing::Harness kit;
  page.apply(kit.render(Gallery, NoProps{}));
  for (std::string_view theme : {"light", "dark"}) {
    page.eval("document.documentElement.className = '" + std::string(theme) + "'; 'ok'");
    const std::string report = page.eval(kAudit);
    EXPECT_TRUE(report.ends_with("classes; ")) << theme << ": " << report;
  }
  // The budget bars fill their track as far as the spent share (40, 80 and 120 of 60 minutes).
  EXPECT_EQ(
      page.eval("[...document.querySelectorAll('[class~=\"h-1.5\"]')].map((t) =>"
                "  Math.round(100 * t.firstElementChild.offsetWidth / t.clientWidth)).join()"),
      "66,100,100");
}

// The budget bar of a row rendered again with another spent time: the width on screen follows
// every rendering, not only the first paint.
TEST(Stylesheet, TheBudgetBarFollowsEachRendering) {
  kq_web::webkit_page::WebKitPage page;
  ASSERT_EQ(page.problem(), "");
  testing::Harness kit;
  ticket_row::TicketRowViewProps p;
  p.row.key = "gitlab|https://git.example|team/app|issue|7";
  p.row.title = "Fix";
  p.row.estimate = Minutes{60};
  p.hook = "kq";
  p.details = true;  // the bar comes with the details
  for (int spent : {15, 45, 30, 60, 0}) {
    p.row.total = Minutes{spent};
    page.apply(kit.render(ticket_row::TicketRowView, p));
    EXPECT_EQ(
        page.eval("{ const t = document.querySelector('[class~=\"h-1.5\"]');"
                  "  String(Math.round(100 * t.firstElementChild.offsetWidth / t.clientWidth)) }"),
        std::to_string(spent * 100 / 60))
        << spent << " of 60 minutes";
  }
}

// A ticket row and an activity entry whose links record what they were asked to open.
std::vector<std::string>* g_opened = nullptr;

html::NodePtr Links(const NoProps&) {
  ticket_row::TicketRowViewProps row;
  row.row.key = "gitlab|https://git.example|team/app|issue|7";
  row.row.title = "Fix the login";
  row.hook = "kq";
  row.href = "https://git.example/team/app/-/issues/7";
  row.on_open = [] { g_opened->push_back("title"); };
  activity::ActivityListProps list;
  const ActivityTicket ticket{row.row.key, "team/app#7", "", "https://git.example/7?x=<1>"};
  list.days = {ActivityDay{{}, "Today", {ActivityRow{"e", "booked", "+", "", "", ticket, ""}}}};
  list.link = [](ActivityTicket t) {
    return child(
        activity::ForgeLink,
        activity::ForgeLinkProps{std::move(t), [](std::string url) { g_opened->push_back(url); }},
        "forge");
  };
  return html::Element("main")
      .child(child(ticket_row::TicketRowView, row, "row"))
      .child(child(activity::ActivityList, list, "list"))
      .build();
}

TEST(KitInTheWebView, LinkClicksReachTheHostAndNeverNavigate) {
  std::vector<std::string> opened;
  g_opened = &opened;
  kq_web::webkit_page::WebKitPage page;
  ASSERT_EQ(page.problem(), "");
  testing::Harness kit;
  page.apply(kit.render(Links, NoProps{}));
  EXPECT_EQ(
      page.eval("{ const click = (s) => document.querySelector(s).dispatchEvent("
                "    new MouseEvent('click', {bubbles: true, cancelable: true}));"
                "  [click('.kq-title'), click('.kq-activity-forge'), location.href].join() }"),
      "false,false,kq://app/index.html");  // both clicks had their default prevented
  ASSERT_TRUE(kq_web::webkit_page::run_until([&] { return page.events().size() == 2; }));
  for (const auto& event : page.events()) kit.send(event);
  EXPECT_EQ(opened, (std::vector<std::string>{"title", "https://git.example/7?x=<1>"}));
  g_opened = nullptr;
}

}  // namespace
}  // namespace kq_ui_kit
