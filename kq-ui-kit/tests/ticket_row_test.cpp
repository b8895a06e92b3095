/*
 * Pins down the markup of a ticket row and the wiring of its controls. Nearly every test starts
 * from the same idle row, changes the props it is about, renders them in a fresh harness and
 * compares one element's markup, picked by a class, with an exact string. Expected strings are put
 * together from shared fragments, so a changed class, attribute order or escape in the component
 * shows up as a mismatch here. The last test clicks the controls and compares the order in which
 * their callbacks ran.
 */
#include <gtest/gtest.h>
#include <kq_ui_kit/ticket_row.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "harness.h"

namespace kq_ui_kit {
namespace {

using kq_core::Instant;
using kq_core::Minutes;
using kq_core::Seconds;
using kq_core::ticket::TicketState;
using kq_i18n::Lang;
using model::tickets::TicketRow;
using ticket_row::TicketRowView;
using ticket_row::TicketRowViewProps;

// The since line, the meta line, the presence line and the budget text within the estimate are all
// expected with exactly these classes. RendersAPlainRowCompletely spells them out again, so a
// change of style has to be made there too.
constexpr std::string_view kMuted = "text-xs text-slate-500 dark:text-slate-400";

// The row has no start time, so it counts as idle, and its 75 minutes of today print as 1:15.
TicketRow idle_row() {
  TicketRow row;
  row.key = "gitlab|https://git.example|team/app|issue|7";
  row.title = "Fix the login";
  row.reference = "team/app#7";
  row.url = "https://git.example/team/app/-/issues/7";
  row.today = Minutes{75};
  return row;
}

// The href is read from p.row and not from the parameter, which has been moved from by then. The
// fixed now of 10,000 s is what tests measure their start times against: a start at 9,000 s means
// a timer running for 1,000 s.
TicketRowViewProps props(TicketRow row) {
  TicketRowViewProps p;
  p.row = std::move(row);
  p.now = Instant::from_unix(10'000);
  p.hook = "kq";
  p.href = p.row.url;
  return p;
}

// The one comparison of the whole row, so it also fixes the order of the parts. The pill shows
// even though details are not switched on, the star closes the first line, and the children follow
// that line inside the row's root element. The title has to be escaped both as an attribute and as
// text. Ids and click handlers start with root/c because the harness mounts the component as child
// c of its root.
TEST(TicketRowView, RendersAPlainRowCompletely) {
  testing::Harness h;
  TicketRowViewProps p = props(idle_row());
  p.row.title = "Fix <b>login</b> & \"more\"";
  p.pill = "#7";
  p.star = kq_web::html::Element("i").attr("class", "host-star").build();
  p.children = kq_web::html::text("below");
  EXPECT_EQ(
      h.render(TicketRowView, p),
      "<div class=\"kq-ticket \" id=\"kq-ticket-root/c\" "
      "data-key=\"gitlab|https://git.example|team/app|issue|7\" "
      "data-running=\"false\"><div class=\"flex items-center gap-2\">"
      "<button type=\"button\" class=\"kq-toggle kq-start flex h-8 w-8 shrink-0 cursor-pointer "
      "items-center justify-center rounded-full text-white bg-blue-600 hover:bg-blue-700\" "
      "title=\"Start timer\" aria-label=\"Start timer\" "
      "data-kq-click=\"root/c/toggle/start:click\">\u25B6\uFE0E</button>"
      "<button type=\"button\" class=\"kq-book flex h-8 w-8 shrink-0 cursor-pointer items-center "
      "justify-center rounded-full border bg-white text-lg leading-none hover:bg-slate-50 "
      "dark:bg-slate-800 dark:hover:bg-slate-700 border-slate-300 text-slate-600 "
      "dark:border-slate-600 dark:text-slate-300\" title=\"Book time\" aria-label=\"Book time\" "
      "aria-expanded=\"false\" data-kq-click=\"root/c/book/book:click\">+</button>"
      "<div class=\"min-w-0 flex-1\"><a class=\"kq-title block truncate text-sm font-medium "
      "text-slate-900 hover:underline dark:text-slate-100\" "
      "href=\"https://git.example/team/app/-/issues/7\" "
      "title=\"Fix &lt;b&gt;login&lt;/b&gt; &amp; &quot;more&quot;\" "
      "data-kq-click=\"root/c/open:click\">Fix &lt;b&gt;login&lt;/b&gt; &amp; &quot;more&quot;</a>"
      "<div class=\"flex flex-wrap items-center gap-1 text-xs text-slate-500 "
      "dark:text-slate-400\"><span>team/app#7</span><span class=\"kq-pill rounded-full "
      "bg-blue-100 px-2 text-[11px] font-medium text-blue-800 dark:bg-blue-900 "
      "dark:text-blue-200\">#7</span></div></div>"
      "<div class=\"shrink-0 whitespace-nowrap text-right\"><div class=\"kq-today font-mono "
      "text-sm tabular-nums\" title=\"Today\">1:15</div></div><i class=\"host-star\"></i></div>"
      "below</div>");
}

TEST(TicketRowView, CardBordersFollowTheTimer) {
  struct Case {
    bool card;
    bool running;
    std::string root_class;
    std::string_view align;
  };
  // Without a card, a running timer adds no border classes; the blue border and ring need both
  // flags. The trailing space in the plain class belongs to the exact match. An idle row without a
  // card is covered by the complete rendering above.
  const Case cases[] = {
      {false, true, "kq-ticket ", "flex items-center gap-2"},
      {true, false,
       "kq-ticket rounded-lg border bg-white p-2 dark:bg-slate-800 border-slate-200 "
       "dark:border-slate-700",
       "flex items-start gap-2"},
      {true, true,
       "kq-ticket rounded-lg border bg-white p-2 dark:bg-slate-800 border-blue-400 ring-1 "
       "ring-blue-300 dark:border-blue-500",
       "flex items-start gap-2"},
  };
  for (const Case& c : cases) {
    TicketRowViewProps p = props(idle_row());
    p.card = c.card;
    if (c.running) p.row.started = Instant::from_unix(9'000);
    testing::Harness h;
    h.render(TicketRowView, p);
    // The row's own root element sits two levels below the harness tree. Its first child is the
    // line whose alignment changes with the card.
    const auto& root = *h.tree()->children()[0]->children()[0];
    EXPECT_EQ(root.attribute("class")->value, c.root_class);
    EXPECT_EQ(root.attribute("data-running")->value, c.running ? "true" : "false");
    EXPECT_EQ(root.children()[0]->attribute("class")->value, c.align);
  }
}

TEST(TicketRowView, TimeFigureAndSinceLine) {
  struct Case {
    std::string_view name;
    std::optional<Instant> started;
    std::optional<Seconds> elapsed;
    std::optional<std::string> since;
    Minutes today;
    std::string expected;  // the time column
  };
  // The half second matters for the clock case: 10,000.5 s minus 6,274.6 s is 3,725.9 s, which
  // must show as 1:02:05. Rounding up would show 1:02:06.
  const Instant now = Instant::from_unix(10'000, 500'000'000);
  // This fragment starts inside the class attribute and stops inside the id, before its closing
  // quote. Each case closes it, either directly or with a title attribute added.
  const std::string running =
      "kq-elapsed font-mono text-xs tabular-nums text-blue-700 "
      "dark:text-blue-300\" id=\"kq-elapsed-root/c";
  const std::string column = "<div class=\"shrink-0 whitespace-nowrap text-right\">";
  const std::string since = "<div class=\"" + std::string(kMuted) + "\">since 09:00</div>";
  // An idle row shows today's minutes and ignores both a given elapsed time and the since text.
  // While the timer runs, a given elapsed time wins over the clock and brings the title "Today",
  // which the clock figure lacks. A start after now shows as zero, whereas a given negative value
  // is printed with its sign.
  const Case cases[] = {
      {"idle, negative today, since ignored", std::nullopt, Seconds{99}, "09:00", Minutes{-5},
       column + "<div class=\"kq-today font-mono text-sm tabular-nums\" title=\"Today\">-0:05"
                "</div></div>"},
      {"running from the clock, fractions dropped", Instant::from_unix(6'274, 600'000'000),
       std::nullopt, "09:00", Minutes{0},
       column + "<div class=\"" + running + "\">1:02:05</div>" + since + "</div>"},
      {"running with a given time", Instant::from_unix(0), Seconds{59}, std::nullopt, Minutes{0},
       column + "<div class=\"" + running + "\" title=\"Today\">0:00:59</div></div>"},
      {"started after now (clock skew)", Instant::from_unix(10'001), std::nullopt, std::nullopt,
       Minutes{0}, column + "<div class=\"" + running + "\">0:00:00</div></div>"},
      {"smallest elapsed value", Instant::from_unix(0),
       Seconds{std::numeric_limits<int64_t>::min()}, std::nullopt, Minutes{0},
       column + "<div class=\"" + running + "\" title=\"Today\">-2562047788015215:30:08</div>" +
           "</div>"},
  };
  for (const Case& c : cases) {
    TicketRowViewProps p = props(idle_row());
    p.now = now;
    p.row.started = c.started;
    p.row.today = c.today;
    p.elapsed = c.elapsed;
    p.since = c.since;
    testing::Harness h;
    h.render(TicketRowView, p);
    EXPECT_EQ(h.outer("whitespace-nowrap"), c.expected) << c.name;
  }
}

TEST(TicketRowView, MetaLineDetails) {
  // This is the only element here with the class flex-wrap, which the lookup below relies on. The
  // budget bar that a case with an estimate also renders lies outside it and does not affect the
  // comparison.
  const std::string meta =
      "<div class=\"flex flex-wrap items-center gap-1 " + std::string(kMuted) + "\">";
  const std::string state =
      "<span class=\"kq-state rounded bg-slate-200 px-1 text-slate-700 "
      "dark:bg-slate-700 dark:text-slate-200\">";
  const std::string label =
      "<span class=\"rounded bg-slate-100 px-1 text-[11px] text-slate-600 "
      "dark:bg-slate-700 dark:text-slate-300\">";
  struct Case {
    std::string_view name;
    Lang lang;
    bool details;
    bool closed;
    std::optional<TicketState> state;
    std::optional<Minutes> estimate;
    std::optional<Minutes> total;
    std::string expected;
  };
  // The parts come in a fixed order: reference, milestone, state, total, labels. Merged is shown
  // even when the closed flag is set, Closed gives a pill without the flag, and the flag alone is
  // enough when there is no state. Locked together with the flag reads as closed. The total
  // appears only without an estimate, because with one the budget bar carries it.
  const Case cases[] = {
      {"without details nothing follows the reference", Lang::En, false, true, TicketState::Merged,
       std::nullopt, Minutes{90}, meta + "<span>team/app#7</span></div>"},
      {"closed without a state", Lang::En, true, true, std::nullopt, std::nullopt, std::nullopt,
       meta + "<span>team/app#7</span><span>\u00B7 v2 &lt;beta&gt;</span>" + state +
           "closed</span>" + label + "bug</span>" + label + "ui</span></div>"},
      {"merged wins over closed; total without estimate", Lang::En, true, true, TicketState::Merged,
       std::nullopt, Minutes{90},
       meta + "<span>team/app#7</span><span>\u00B7 v2 &lt;beta&gt;</span>" + state +
           "merged</span><span>\u00B7 total 1:30</span>" + label + "bug</span>" + label +
           "ui</span></div>"},
      {"open state, no pill; an estimate hides the total", Lang::De, true, false, TicketState::Open,
       Minutes{60}, Minutes{90},
       meta + "<span>team/app#7</span><span>\u00B7 v2 &lt;beta&gt;</span>" + label + "bug</span>" +
           label + "ui</span></div>"},
      {"closed state in German", Lang::De, true, false, TicketState::Closed, std::nullopt,
       Minutes{-30},
       meta + "<span>team/app#7</span><span>\u00B7 v2 &lt;beta&gt;</span>" + state +
           "geschlossen</span><span>\u00B7 gesamt -0:30</span>" + label + "bug</span>" + label +
           "ui</span></div>"},
      {"another state counts as open", Lang::De, true, true, TicketState::Locked, std::nullopt,
       std::nullopt,
       meta + "<span>team/app#7</span><span>\u00B7 v2 &lt;beta&gt;</span>" + state +
           "geschlossen</span>" + label + "bug</span>" + label + "ui</span></div>"},
  };
  for (const Case& c : cases) {
    TicketRowViewProps p = props(idle_row());
    p.details = c.details;
    p.row.closed = c.closed;
    p.row.state = c.state;
    p.row.estimate = c.estimate;
    p.row.total = c.total;
    // Every case gets a milestone and labels, so the one without details proves that they are
    // hidden and not just absent. The angle brackets check the escaping.
    p.row.milestone = "v2 <beta>";
    p.row.labels = {"bug", "ui"};
    testing::Harness h(c.lang);
    h.render(TicketRowView, p);
    EXPECT_EQ(h.outer("flex-wrap"), c.expected) << c.name;
  }
}

TEST(TicketRowView, BudgetBarShowsSpentAgainstTheEstimate) {
  struct Case {
    std::optional<Minutes> estimate;
    std::optional<Minutes> total;
    std::string expected;  // empty: no bar
  };
  // The percentage is written into a width class, so bar("bg-red-500", 100, ...) expects w-[100%].
  // Bar colour and text class are passed separately, but the cases change them together.
  auto bar = [](std::string_view colour, int percent, std::string_view text_class,
                std::string_view text) {
    return "<div class=\"mt-1 flex items-center gap-2\"><div class=\"h-1.5 flex-1 "
           "overflow-hidden rounded bg-slate-200 dark:bg-slate-700\"><div class=\"h-full " +
           std::string(colour) + " w-[" + std::to_string(percent) +
           "%]\"></div></div><span class=\"" + std::string(text_class) + "\">" + std::string(text) +
           "</span></div>";
  };
  const std::string muted(kMuted);
  const std::string red = "text-red-600 dark:text-red-400";
  const int64_t max = std::numeric_limits<int64_t>::max();
  // The percentage is cut to a whole number and kept within 0 to 100: 1 of 3 minutes gives 33, -30
  // of 60 gives 0 and 90 of 60 gives 100. Red starts above the estimate, so exactly 60 of 60 stays
  // green. A missing total counts as 0:00, while a missing, zero or negative estimate gives no
  // bar.
  const Case cases[] = {
      {Minutes{60}, Minutes{90}, bar("bg-red-500", 100, red, "1:30 / 1:00")},
      {Minutes{60}, Minutes{60}, bar("bg-emerald-500", 100, muted, "1:00 / 1:00")},
      {Minutes{60}, Minutes{-30}, bar("bg-emerald-500", 0, muted, "-0:30 / 1:00")},
      {Minutes{60}, std::nullopt, bar("bg-emerald-500", 0, muted, "0:00 / 1:00")},
      {Minutes{3}, Minutes{1}, bar("bg-emerald-500", 33, muted, "0:01 / 0:03")},
      // The percentage saturates instead of overflowing.
      {Minutes{max}, Minutes{max / 50},
       bar("bg-emerald-500", 1, muted, "3074457345618258:36 / 153722867280912930:07")},
      {Minutes{1}, Minutes{max}, bar("bg-red-500", 100, red, "153722867280912930:07 / 0:01")},
      {Minutes{0}, Minutes{30}, ""},
      {Minutes{-5}, std::nullopt, ""},
      {std::nullopt, Minutes{30}, ""},
  };
  for (const Case& c : cases) {
    TicketRowViewProps p = props(idle_row());
    p.details = true;
    p.row.estimate = c.estimate;
    p.row.total = c.total;
    testing::Harness h;
    h.render(TicketRowView, p);
    // The lookup returns an empty string when no element matches, so an empty expectation asserts
    // that there is no bar. In the failure message, -1 also stands for a missing value.
    EXPECT_EQ(h.outer("mt-1"), c.expected)
        << (c.estimate ? c.estimate->count : -1) << " " << (c.total ? c.total->count : -1);
  }
  // Without details neither bar nor presence, whatever the row holds.
  TicketRowViewProps p = props(idle_row());
  // An estimate without a total is enough for a bar once details are on, as the fourth case shows,
  // so only the details switch can hide it here.
  p.row.estimate = Minutes{60};
  p.row.presence = {"Ann"};
  testing::Harness h;
  h.render(TicketRowView, p);
  // The bar and the presence line both carry mt-1, so this single lookup rules out both.
  EXPECT_EQ(h.outer("mt-1"), "");
}

TEST(TicketRowView, PresenceLineNamesTheOthers) {
  struct Case {
    Lang lang;
    std::vector<std::string> names;
    std::string expected;
  };
  const std::string open = "<div class=\"kq-presence mt-1 " + std::string(kMuted) + "\">";
  // Without names the whole element is left out, not rendered empty. Names keep their order, are
  // joined with a comma and a space, and are escaped.
  const Case cases[] = {
      {Lang::En, {}, ""},
      {Lang::En, {"Ann"}, open + "Also working on it: Ann</div>"},
      {Lang::De, {"Ann", "Bo <x>", "Cy"}, open + "Auch dabei: Ann, Bo &lt;x&gt;, Cy</div>"},
  };
  for (const Case& c : cases) {
    TicketRowViewProps p = props(idle_row());
    p.details = true;
    p.row.presence = c.names;
    testing::Harness h(c.lang);
    h.render(TicketRowView, p);
    EXPECT_EQ(h.outer("kq-presence"), c.expected);
  }
}

TEST(TicketRowView, EachControlCallsItsOwnCallback) {
  std::vector<std::string> calls;
  // The callback keeps its own copy of the text but refers to the shared list, so calls must
  // outlive the harness and the props; it is declared first and therefore destroyed last.
  auto note = [&](std::string what) {
    return kq_web::component::Callback<>([&calls, what] { calls.push_back(what); });
  };
  TicketRowViewProps p = props(idle_row());
  // Any start time makes the row running, which turns the toggle into the stop button whose German
  // title is checked below.
  p.row.started = Instant::from_unix(1);
  p.booking_open = true;
  p.on_toggle = note("toggle");
  p.on_book = note("book");
  p.on_open = note("open");
  testing::Harness h(Lang::De);
  h.render(TicketRowView, p);
  EXPECT_EQ(h.tree()->children()[0]->children()[0]->attribute("data-running")->value, "true");
  EXPECT_NE(h.outer("kq-toggle").find("title=\"Timer stoppen\""), std::string::npos);
  EXPECT_NE(h.outer("kq-book").find("aria-expanded=\"true\""), std::string::npos);
  // A click returns false when the element or its click handler is missing, and the test stops
  // there. Otherwise it returns after the executor has gone idle. The clicks follow a different
  // order from the assignments above, and the exact list would expose swapped, doubled or lost
  // calls.
  ASSERT_TRUE(h.click("kq-title"));
  ASSERT_TRUE(h.click("kq-toggle"));
  ASSERT_TRUE(h.click("kq-book"));
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "toggle", "book"}));
}

}  // namespace
}  // namespace kq_ui_kit
