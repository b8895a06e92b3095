/*
 * Renders the working-time card, its time-account grid and the day-totals footer through the
 * shared test harness and compares the markup with exact strings in English and German. idle()
 * supplies the fixed starting props, and the card tests set on top of it just what they examine.
 * Tables of cases pair inputs with expected figures, with a new harness for each case so that no
 * retained instance carries over. One test clicks through the harness to reach the host's
 * callbacks, and another calls the cell model directly without rendering. Because whole strings
 * are compared, a changed class, attribute order or wording in a component has to be changed here
 * too.
 */
#include <gtest/gtest.h>
#include <kq_ui_kit/time_account.h>
#include <kq_ui_kit/totals.h>
#include <kq_ui_kit/working_time.h>

#include <string>
#include <vector>

#include "harness.h"

namespace kq_ui_kit {
namespace {

using kq_core::Instant;
using kq_core::Minutes;
using kq_core::Seconds;
using kq_i18n::Lang;
using model::account::AccountCell;
using model::account::AccountLine;
using model::account::Tone;
using working_time::WorkingTimeRow;
using working_time::WorkingTimeRowProps;

// Shared by the card's sub line and the grid's labels. It is a std::string, not a literal pointer,
// so that the string literals around it can be joined with +.
const std::string kMuted = "text-xs text-slate-500 dark:text-slate-400";

// A card that is not running: started stays unset, as do the optional since, week and account. The
// tests rely on both figures set here: 95 minutes give the 1:35 shown when idle, and the fixed now
// makes running times computable.
WorkingTimeRowProps idle() {
  WorkingTimeRowProps p;
  p.today = Minutes{95};
  p.now = Instant::from_unix(100'000);
  return p;
}

// Pins the complete idle card in German, including the order of button row and host element. The
// click ids follow "<key path>/<name>:<event>": the toggle is an instance of its own under the key
// "toggle", and its handler is named "start" because that is what a click does while idle.
TEST(WorkingTimeRow, RendersTheCardCompletely) {
  WorkingTimeRowProps p = idle();
  p.since = "08:00";
  // A week of zero is still a value and gives "Woche 0:00"; only an unset week leaves that part
  // out, as the table in the next test shows.
  p.week = Minutes{0};
  p.children = kq_web::html::text("form");
  testing::Harness h(Lang::De);
  EXPECT_EQ(
      h.render(WorkingTimeRow, p),
      "<div id=\"kq-working-time\" class=\"rounded-lg border bg-white p-2 dark:bg-slate-800 "
      "border-slate-200 dark:border-slate-700\" data-running=\"false\">"
      "<div class=\"flex items-center gap-2\">"
      "<button type=\"button\" class=\"kq-wt-toggle kq-wt-start flex h-8 w-8 shrink-0 "
      "cursor-pointer items-center justify-center rounded-full text-white bg-blue-600 "
      "hover:bg-blue-700\" title=\"Arbeitszeit starten\" aria-label=\"Arbeitszeit starten\" "
      "data-kq-click=\"root/c/toggle/start:click\">\u25B6\uFE0E</button>"
      "<button type=\"button\" class=\"kq-wt-book flex h-8 w-8 shrink-0 cursor-pointer "
      "items-center justify-center rounded-full border bg-white text-lg leading-none "
      "hover:bg-slate-50 dark:bg-slate-800 dark:hover:bg-slate-700 border-slate-300 "
      "text-slate-600 dark:border-slate-600 dark:text-slate-300\" title=\"Zeit buchen\" "
      "aria-label=\"Zeit buchen\" aria-expanded=\"false\" "
      "data-kq-click=\"root/c/book/book:click\">+</button>"
      "<div class=\"min-w-0 flex-1\"><div class=\"text-sm font-medium\">Arbeitszeit</div>"
      "<div class=\"" +
          kMuted +
          "\">seit 08:00 \u00B7 Woche 0:00</div></div>"
          "<div class=\"text-right\"><div class=\"kq-wt-today font-mono text-sm tabular-nums\" "
          "title=\"Heute\">1:35</div></div></div>form</div>");
}

// Walks the card through idle and running states and checks four parts of each: the running flag,
// the sub line, the toggle's tooltip and the time figure.
TEST(WorkingTimeRow, SubLineStopTooltipAndTimeFigure) {
  struct Case {
    std::string_view name;
    // Being set is what makes the card running; its value matters only when no elapsed time is
    // given.
    std::optional<Instant> started;
    std::optional<std::string> since;
    std::optional<Minutes> week;
    // Changes the tooltip only while running, since starting stops nothing.
    bool cascades;
    // When set, it replaces the time counted from started to now, and the figure gains the title
    // "Today".
    std::optional<Seconds> elapsed;
    std::string sub;
    std::string tooltip;
    std::string figure;
  };
  const std::string running =
      "kq-wt-elapsed font-mono text-xs tabular-nums text-blue-700 "
      "dark:text-blue-300";
  const std::string today =
      "<div class=\"kq-wt-today font-mono text-sm tabular-nums\" "
      "title=\"Today\">1:35</div>";
  // With now at 100000, a start at 96275 gives 3725 seconds, shown as 1:02:05. A start at 100500
  // lies 500 seconds ahead and shows 0:00:00, not a negative time, whereas a given elapsed time of
  // -1 second keeps its sign as -0:00:01. Week figures are signed and do not wrap at a day: -61
  // minutes read -1:01 and 6000 read 100:00.
  const Case cases[] = {
      {"idle, never started; cascading ignored", std::nullopt, std::nullopt, std::nullopt, true,
       std::nullopt, "not started", "Start working time", today},
      {"idle after a stop still says since", std::nullopt, "08:00", Minutes{-61}, false,
       std::nullopt, "since 08:00 \u00B7 week -1:01", "Start working time", today},
      {"running from the clock", Instant::from_unix(96'275), "08:00", Minutes{6000}, false,
       std::nullopt, "since 08:00 \u00B7 week 100:00", "Stop working time",
       "<div class=\"" + running + "\">1:02:05</div>"},
      {"running with a given time, stopping cascades", Instant::from_unix(0), std::nullopt,
       std::nullopt, true, Seconds{-1}, "not started",
       "Stop working time (also stops all running ticket timers)",
       "<div class=\"" + running + "\" title=\"Today\">-0:00:01</div>"},
      {"started after now", Instant::from_unix(100'500), std::nullopt, std::nullopt, false,
       std::nullopt, "not started", "Stop working time",
       "<div class=\"" + running + "\">0:00:00</div>"},
  };
  for (const Case& c : cases) {
    WorkingTimeRowProps p = idle();
    p.started = c.started;
    p.since = c.since;
    p.week = c.week;
    p.stop_cascades = c.cascades;
    p.today_elapsed = c.elapsed;
    testing::Harness h;
    h.render(WorkingTimeRow, p);
    // The card is reached by position, two levels below the harness's tree, so another wrapper
    // around it would break this lookup.
    const auto& card = *h.tree()->children()[0]->children()[0];
    EXPECT_EQ(card.attribute("data-running")->value, c.started ? "true" : "false") << c.name;
    EXPECT_EQ(h.outer("min-w-0"),
              "<div class=\"min-w-0 flex-1\"><div class=\"text-sm "
              "font-medium\">Working time</div><div class=\"" +
                  kMuted + "\">" + c.sub + "</div></div>")
        << c.name;
    EXPECT_EQ(testing::find_by_class(card, "kq-wt-toggle")->attribute("title")->value, c.tooltip)
        << c.name;
    EXPECT_EQ(h.outer("text-right"), "<div class=\"text-right\">" + c.figure + "</div>") << c.name;
    // No account, no grid.
    EXPECT_EQ(h.render(WorkingTimeRow, p).find("kq-time-account"), std::string::npos);
  }
}

// Covers what the host passes in: the open booking state, an account, two callbacks and an element
// of its own.
TEST(WorkingTimeRow, ButtonsCallTheirCallbacksAndTheGridFollowsTheCard) {
  std::vector<std::string> calls;
  WorkingTimeRowProps p = idle();
  p.booking_open = true;
  // An account of zeros still produces a grid, because its presence decides and not its figures.
  p.account = AccountLine{Minutes{0}, Minutes{0}, Minutes{0}, std::nullopt};
  p.on_toggle = [&] { calls.push_back("toggle"); };
  p.on_book = [&] { calls.push_back("book"); };
  p.children = kq_web::html::Element("form").attr("class", "host-form").build();
  testing::Harness h;
  const std::string markup = h.render(WorkingTimeRow, p);
  EXPECT_NE(h.outer("kq-wt-book").find("aria-expanded=\"true\""), std::string::npos);
  // The grid comes after the button row and before the host's element.
  const size_t grid = markup.find("<div id=\"kq-time-account\"");
  // Must come before the order checks: npos is the largest size_t, so with no grid found the "less
  // than" check below would pass for the wrong reason.
  ASSERT_NE(grid, std::string::npos);
  EXPECT_LT(markup.find("class=\"text-right\""), grid);
  EXPECT_GT(markup.find("<form class=\"host-form\">"), grid);
  // Clicking book before toggle makes the recorded order show that each button reaches its own
  // callback.
  ASSERT_TRUE(h.click("kq-wt-book"));
  ASSERT_TRUE(h.click("kq-wt-toggle"));
  EXPECT_EQ(calls, (std::vector<std::string>{"book", "toggle"}));
}

// The account line holds, in order, the balance, the minutes left today, the minutes left this
// week and an optional until time.
TEST(AccountGrid, RendersBalanceAndTargetsInThreeCells) {
  const std::string grid =
      "<div id=\"kq-time-account\" class=\"mt-2 grid grid-cols-3 gap-1 border-t "
      "border-slate-200 pt-2 text-center text-sm dark:border-slate-700\">";
  auto label = [&](std::string_view text) {
    return "<div class=\"" + kMuted + "\">" + std::string(text) + "</div>";
  };
  auto value = [&](std::string_view cls, std::string_view text) {
    return "<div class=\"" + std::string(cls) + "\">" + std::string(text) + "</div>";
  };
  // A reached target shows a symbol in place of a figure, so its meaning must appear both as title
  // and as aria-label.
  auto done = [&](std::string_view hook, std::string_view title) {
    const std::string t(title);
    return "<div class=\"" + std::string(hook) + " kq-ta-done\" role=\"img\" title=\"" + t +
           "\" aria-label=\"" + t + "\">\U0001F389</div>";
  };
  // The expected class list names text-xs twice, because kMuted starts with it as well; the exact
  // comparison needs both.
  const std::string until = "<div class=\"kq-ta-until text-xs " + kMuted + "\">";
  struct Case {
    std::string_view name;
    Lang lang;
    AccountLine line;
    std::string expected;
  };
  // The balance takes its sign and colour from its value: 1 gives a green +0:01, 0 an uncoloured
  // ±0:00, -90 a red -1:30. A target counts as reached at zero or below, so both 0 and -30 minutes
  // left give the done symbol, while 1 minute still reads "noch 0:01". The second case passes
  // "16:30" and expects no until line, since today's target is reached.
  const Case cases[] = {
      {"ahead, targets left, until shown", Lang::En,
       AccountLine{Minutes{1}, Minutes{45}, Minutes{600}, "16:30"},
       grid + "<div>" + label("Balance") +
           value("kq-ta-diff font-mono tabular-nums text-emerald-600 dark:text-emerald-400",
                 "+0:01") +
           "</div><div>" + label("Today") +
           value("kq-ta-today font-mono tabular-nums", "0:45 left") + until +
           "until 16:30</div></div><div>" + label("This week") +
           value("kq-ta-week font-mono tabular-nums", "10:00 left") + "</div></div>"},
      {"even, both targets reached: no until line", Lang::En,
       AccountLine{Minutes{0}, Minutes{0}, Minutes{-30}, "16:30"},
       grid + "<div>" + label("Balance") +
           value("kq-ta-diff font-mono tabular-nums", "\u00B10:00") + "</div><div>" +
           label("Today") + done("kq-ta-today", "Done for today") + "</div><div>" +
           label("This week") + done("kq-ta-week", "Done for this week") + "</div></div>"},
      {"behind, in German, no until", Lang::De,
       AccountLine{Minutes{-90}, Minutes{1}, Minutes{0}, std::nullopt},
       grid + "<div>" + label("Saldo") +
           value("kq-ta-diff font-mono tabular-nums text-red-600 dark:text-red-400", "-1:30") +
           "</div><div>" + label("Heute") +
           value("kq-ta-today font-mono tabular-nums", "noch 0:01") + "</div><div>" +
           label("Woche") + done("kq-ta-week", "Für diese Woche geschafft") + "</div></div>"},
  };
  for (const Case& c : cases) {
    testing::Harness h(c.lang);
    EXPECT_EQ(h.render(time_account::AccountGrid, time_account::AccountGridProps{c.line}),
              c.expected)
        << c.name;
  }
}

// The same rule at the model's level: with 0 minutes left the cell takes the done text and loses
// its sub line, with 75 it reads 1:15, keeps the sub line and ignores the done text. The tone
// stays neutral in both.
TEST(AccountCells, DoneDropsTheSubLineAndLeftKeepsIt) {
  EXPECT_EQ(model::account::account_cells("Today", Minutes{0}, "Done", "until 16:30", Lang::En),
            (AccountCell{"Today", "\U0001F389", std::nullopt, "Done", Tone::Neutral}));
  EXPECT_EQ(model::account::account_cells("Heute", Minutes{75}, "Geschafft", "bis 16:30", Lang::De),
            (AccountCell{"Heute", "noch 1:15", "bis 16:30", std::nullopt, Tone::Neutral}));
}

TEST(DayTotals, ShowsTodayAndYesterdayThenTheHostsElement) {
  struct Case {
    Lang lang;
    Minutes today;
    Minutes yesterday;
    std::string_view words[2];
    std::string_view figures[2];
  };
  // Five minutes below zero keep their sign although the hour part is 0, and 1500 minutes read
  // 25:00 without rolling over into days.
  const Case cases[] = {
      {Lang::En, Minutes{-5}, Minutes{600}, {"Today", "Yesterday"}, {"-0:05", "10:00"}},
      {Lang::De, Minutes{0}, Minutes{1500}, {"Heute", "Gestern"}, {"0:00", "25:00"}},
  };
  const std::string figure = "font-mono tabular-nums text-slate-800 dark:text-slate-200";
  for (const Case& c : cases) {
    testing::Harness h(c.lang);
    // Only today's figure carries the kq-total-today hook. The empty flex-1 span takes up the free
    // width and so pushes the host's element to the far end.
    EXPECT_EQ(h.render(totals::DayTotals,
                       totals::DayTotalsProps{kq_web::html::text("v1.3"), c.today, c.yesterday}),
              "<footer id=\"kq-footer\" class=\"flex items-center gap-3 border-t border-slate-200 "
              "pt-2 text-xs text-slate-500 dark:border-slate-700 dark:text-slate-400\"><span>" +
                  std::string(c.words[0]) + " <span class=\"kq-total-today " + figure + "\">" +
                  std::string(c.figures[0]) + "</span></span><span>" + std::string(c.words[1]) +
                  " <span class=\"" + figure + "\">" + std::string(c.figures[1]) +
                  "</span></span><span class=\"flex-1\"></span>v1.3</footer>");
  }
}

}  // namespace
}  // namespace kq_ui_kit
