/*
 * Checks the activity list by rendering it in a harness and comparing the markup as text, down to
 * attribute order and escaping. Small builders supply days, rows and one shared ticket, and a
 * closure supplies the link for rows that have a ticket. Beyond the look, the cases pin down the
 * keys: day and row together form the path in a click id, and a repeated key gets its position
 * appended. Where clicks are sent, they go through the harness and are recorded in a vector.
 */
#include <gtest/gtest.h>
#include <kq_ui_kit/activity.h>

#include <string>
#include <vector>

#include "harness.h"

namespace kq_ui_kit {
namespace {

using activity::ActivityList;
using activity::ActivityListProps;
using activity::ForgeLink;
using activity::ForgeLinkProps;
using kq_i18n::Lang;
using kq_web::component::Callback;
using kq_web::component::RenderCallback;
using model::activity::ActivityDay;
using model::activity::ActivityRow;
using model::activity::ActivityTicket;

// Class strings that occur in several expected snippets; a styling change in the component has to
// be repeated here.
const std::string kMuted = "text-xs text-slate-500 dark:text-slate-400";
const std::string kLink = "cursor-pointer text-sm text-blue-700 hover:underline dark:text-blue-300";

// Dereferences the result unchecked, so the day has to exist in December 2026, that is 1 to 31.
kq_core::CivilDate date(int day) {
  return *kq_core::CivilDate::from_ymd(2026, 12, day);
}

// The angle brackets in the title and the ampersand in the URL are there to show that text and
// attributes are escaped on output.
const ActivityTicket kTicket{"gitlab|https://git.example|team/app|issue|7", "team/app#7",
                             "Fix <login>", "https://git.example/team/app/-/issues/7?a=1&b=2"};

// The target text is fixed and differs from the title in kTicket, so the markup reveals which of
// the two was used: a linked row shows the ticket's title, a plain row shows this text.
ActivityRow row(std::string id, std::string kind, std::optional<ActivityTicket> ticket) {
  return ActivityRow{std::move(id),    std::move(kind),   "\u25CF", "09:15",
                     "team/app#7 Fix", std::move(ticket), "1:00"};
}

// The link closure the activity tab passes: a ForgeLink per entry, under one fixed key.
RenderCallback<ActivityTicket> forge_links(std::vector<std::string>* opened) {
  // Holds the vector by pointer, so the vector must outlive the harness that may still call the
  // closure. The one key "forge" can serve all entries because the key of the entry precedes it in
  // the click id.
  return [opened](ActivityTicket t) {
    return kq_web::component::child(
        ForgeLink,
        ForgeLinkProps{std::move(t), [opened](std::string url) { opened->push_back(url); }},
        "forge");
  };
}

TEST(ActivityList, RendersDaysRowsBadgesAndLinksCompletely) {
  std::vector<std::string> opened;
  ActivityListProps p;
  p.days = {
      ActivityDay{date(17), "Today", {row("e1", "booked", kTicket), row("e2", "stopped", {})}},
      ActivityDay{date(16), "Yesterday", {}}};
  p.link = forge_links(&opened);
  testing::Harness h;
  // Builds the expected markup of one row. The arguments go in unescaped, so target has to be
  // finished HTML.
  auto li = [&](std::string_view key, std::string_view kind, std::string_view badge,
                std::string_view target) {
    return "<li data-kq-key=\"" + std::string(key) +
           "\" class=\"kq-activity-row flex items-start gap-2\" data-kind=\"" + std::string(kind) +
           "\"><span class=\"mt-0.5 flex h-5 w-5 shrink-0 items-center justify-center "
           "rounded-full text-[10px] " +
           std::string(badge) +
           "\">\u25CF</span><span class=\"w-10 shrink-0 pt-0.5 text-right font-mono text-xs "
           "tabular-nums text-slate-500 dark:text-slate-400\">09:15</span><div class=\"min-w-0 "
           "flex-1\">" +
           std::string(target) + "<div class=\"kq-activity-detail " + kMuted +
           "\">1:00</div></div></li>";
  };
  const std::string heading =
      "<h3 class=\"mb-1 text-[11px] font-semibold tracking-wide text-slate-500 uppercase "
      "dark:text-slate-400\">";
  // Shared start of the target's class list. A row with a link continues it with the flex classes,
  // one without continues it with truncate.
  const std::string target = "kq-activity-target text-sm text-slate-900 dark:text-slate-100";
  // The second day has no rows and still renders its heading and an empty list. In the click id,
  // %2F is the escaped slash between day and row id, so 2026-12-17 and e1 form a single path
  // segment.
  EXPECT_EQ(
      h.render(ActivityList, p),
      "<div class=\"kq-activity flex flex-col gap-2\"><section data-kq-key=\"2026-12-17\" "
      "class=\"kq-activity-day\">" +
          heading + "Today</h3><ul class=\"flex flex-col gap-1\">" +
          li("e1", "booked",
             "bg-emerald-100 text-emerald-700 dark:bg-emerald-900 dark:text-emerald-200",
             "<div class=\"" + target +
                 " flex min-w-0 items-baseline gap-1.5\" title=\"team/app#7 Fix\"><a "
                 "class=\"kq-activity-forge shrink-0 whitespace-nowrap font-medium " +
                 kLink +
                 "\" href=\"https://git.example/team/app/-/issues/7?a=1&amp;b=2\" "
                 "data-kq-click=\"root/c/2026-12-17%2Fe1/forge/open:click\">team/app#7</a><span "
                 "class=\"truncate\">Fix &lt;login&gt;</span></div>") +
          li("e2", "stopped", "bg-red-100 text-red-700 dark:bg-red-900 dark:text-red-200",
             "<div class=\"" + target +
                 " truncate\" title=\"team/app#7 Fix\">team/app#7 Fix</div>") +
          "</ul></section><section data-kq-key=\"2026-12-16\" class=\"kq-activity-day\">" +
          heading + "Yesterday</h3><ul class=\"flex flex-col gap-1\"></ul></section></div>");
  // A click hands the URL over exactly; the page itself never navigates.
  ASSERT_TRUE(h.click("kq-activity-forge"));
  // The recorded URL has a plain ampersand again: escaping belongs to the markup, not to the value
  // given to the callback.
  EXPECT_EQ(opened, std::vector<std::string>{kTicket.url});
}

TEST(ActivityList, EmptyTextShowAllButtonBadgesAndPlainTargets) {
  const std::string empty_en =
      "<p class=\"kq-activity-empty py-1 " + kMuted + "\">No activity yet</p>";
  // Declared outside the block so that it outlives the harness whose callback writes to it.
  std::vector<std::string> calls;
  {
    // No days: only the empty text, and the show-all button when asked for.
    testing::Harness h(Lang::De);
    ActivityListProps p;
    p.on_show_all = [&] { calls.push_back("all"); };
    EXPECT_EQ(h.render(ActivityList, p),
              "<div class=\"kq-activity flex flex-col gap-2\"><p class=\"kq-activity-empty py-1 " +
                  kMuted + "\">Noch keine Aktionen</p><button class=\"kq-activity-all self-start " +
                  kLink +
                  "\" type=\"button\" data-kq-click=\"root/c/all:click\">Alle Aktionen anzeigen"
                  "</button></div>");
    ASSERT_TRUE(h.click("kq-activity-all"));
    EXPECT_EQ(calls, std::vector<std::string>{"all"});
    // Rendering again in the same harness with default props leaves no callback for showing
    // everything, and the button disappears with it.
    EXPECT_EQ(h.render(ActivityList, ActivityListProps{}),
              "<div class=\"kq-activity flex flex-col gap-2\"><p class=\"kq-activity-empty py-1 " +
                  kMuted + "\">Noch keine Aktionen</p></div>");
  }
  // Badge colour by kind; every kind goes to data-kind; a ticket without a link closure is text.
  struct Case {
    std::string kind;
    std::string_view badge;
  };
  // Corrected and deleted share the neutral grey. "Booked" with a capital letter gets grey too,
  // which shows that the kind is compared case-sensitively, since "booked" is green in the full
  // rendering above.
  const Case cases[] = {
      {"started", "bg-blue-100 text-blue-700 dark:bg-blue-900 dark:text-blue-200"},
      {"corrected", "bg-slate-200 text-slate-700 dark:bg-slate-700 dark:text-slate-200"},
      {"deleted", "bg-slate-200 text-slate-700 dark:bg-slate-700 dark:text-slate-200"},
      {"Booked", "bg-slate-200 text-slate-700 dark:bg-slate-700 dark:text-slate-200"},
  };
  for (const Case& c : cases) {
    testing::Harness h;
    ActivityListProps p;
    p.days = {ActivityDay{date(17), "Today", {row("e1", c.kind, kTicket)}}};
    const std::string markup = h.render(ActivityList, p);
    // The search string runs from data-kind straight into the badge's classes, so kind and colour
    // are checked on the same row.
    EXPECT_NE(markup.find("data-kind=\"" + c.kind +
                          "\"><span class=\"mt-0.5 flex h-5 w-5 "
                          "shrink-0 items-center justify-center rounded-full text-[10px] " +
                          std::string(c.badge) + "\">"),
              std::string::npos)
        << c.kind;
    // The row does have a ticket, but p.link is unset, so the target falls back to the plain text
    // with truncate.
    EXPECT_EQ(h.outer("kq-activity-target"),
              "<div class=\"kq-activity-target text-sm text-slate-900 dark:text-slate-100 "
              "truncate\" title=\"team/app#7 Fix\">team/app#7 Fix</div>");
    EXPECT_EQ(markup.find("kq-activity-all"), std::string::npos);
  }
}

TEST(ActivityList, AnEmptyTicketTitleLeavesAnEmptySpan) {
  ActivityListProps p;
  ActivityTicket untitled = kTicket;
  untitled.title.clear();
  p.days = {ActivityDay{date(17), "Today", {row("e1", "booked", untitled)}}};
  // The closure may return any node. A bare element with the reference is enough here and keeps
  // the expected markup short.
  p.link = [](ActivityTicket t) { return kq_web::html::Element("b").text(t.reference).build(); };
  testing::Harness h;
  h.render(ActivityList, p);
  // The layout with link and span follows from having a ticket and a closure, not from having a
  // title, so the span remains even with nothing in it.
  EXPECT_EQ(h.outer("kq-activity-target"),
            "<div class=\"kq-activity-target text-sm text-slate-900 dark:text-slate-100 flex "
            "min-w-0 items-baseline gap-1.5\" title=\"team/app#7 Fix\"><b>team/app#7</b><span "
            "class=\"truncate\"></span></div>");
}

TEST(ActivityList, OneTicketInManyRowsGetsALinkPerRowThatOpensIt) {
  std::vector<std::string> opened;
  ActivityTicket other = kTicket;
  other.url = "https://git.example/other";
  ActivityListProps p;
  // Row id "a" is used on both days on purpose: just the date in front of it keeps the two click
  // ids apart.
  p.days = {
      ActivityDay{date(17), "Today", {row("a", "started", kTicket), row("b", "stopped", kTicket)}},
      ActivityDay{date(16), "Yesterday", {row("a", "booked", other)}}};
  p.link = forge_links(&opened);
  testing::Harness h;
  const std::string markup = h.render(ActivityList, p);
  // Three rows, three different ids, although the first two show the same ticket. The ticket's own
  // key plays no part in them.
  for (const char* id :
       {"root/c/2026-12-17%2Fa/forge/open:click", "root/c/2026-12-17%2Fb/forge/open:click",
        "root/c/2026-12-16%2Fa/forge/open:click"}) {
    EXPECT_NE(markup.find(std::string("data-kq-click=\"") + id + "\""), std::string::npos) << id;
  }
  // Index 1 is the section of the second day, so the search below cannot find a link of the first
  // day.
  const auto* yesterday = testing::find_by_class(*h.tree(), "kq-activity")->children()[1].get();
  ASSERT_TRUE(yesterday != nullptr);
  // Clicking yesterday's link opens yesterday's ticket.
  const auto* link = testing::find_by_class(*yesterday, "kq-activity-forge");
  ASSERT_TRUE(link != nullptr);
  // Both rows of the first day carry kTicket.url, so finding other.url here shows that this row
  // kept its own ticket.
  EXPECT_EQ(link->attribute("href")->value, other.url);
}

TEST(ActivityListDeathTest, ARepeatedKeyIsAProgrammingErrorYetStaysUniqueOtherwise) {
  ActivityListProps p;
  p.days = {ActivityDay{date(17), "Today", {row("e1", "started", {}), row("e1", "stopped", {})}}};
  std::string markup;
  // In a debug build the statement runs in a child process that has to die, and the empty pattern
  // accepts whatever it prints. With NDEBUG it runs in this process and must survive, which is why
  // markup is filled, and can be checked, in that case alone.
  EXPECT_DEBUG_DEATH(
      {
        testing::Harness h;
        markup = h.render(ActivityList, p);
      },
      "");
#ifdef NDEBUG
  EXPECT_NE(markup.find("data-kq-key=\"e1\""), std::string::npos);
  // %23 is an escaped #, and 1 is the zero-based position of the second row. The first row keeps
  // its key unchanged.
  EXPECT_NE(markup.find("data-kq-key=\"e1%231\""), std::string::npos);
#endif
}

// Unlike a repeated row id, a repeated date is accepted in every build, so no death is expected
// here.
TEST(ActivityList, ADayThatComesBackIsASectionOfItsOwnWithItsPositionInTheKey) {
  ActivityListProps p;
  p.days = {ActivityDay{date(17), "Today", {row("e1", "started", {})}},
            ActivityDay{date(16), "Yesterday", {row("e2", "started", {})}},
            ActivityDay{date(17), "Today", {row("e1", "stopped", {})}}};
  testing::Harness h;
  const std::string markup = h.render(ActivityList, p);
  EXPECT_NE(markup.find("data-kq-key=\"2026-12-17\""), std::string::npos) << markup;
  // The suffix is the position in the list, not a count of repeats: the day returns as the third
  // section, index 2, although it is its first repeat.
  EXPECT_NE(markup.find("data-kq-key=\"2026-12-17%232\""), std::string::npos) << markup;
}

}  // namespace
}  // namespace kq_ui_kit
