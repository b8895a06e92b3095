/*
 * Checks the play/stop, booking and star buttons, first by their exact markup and then by their
 * behaviour under clicks. The click id ends in the name of the action a click performs, and the
 * later cases build on that: a click goes to the newest callback as long as the action is
 * unchanged, and is dropped once the button has come to mean the opposite. Callbacks leave their
 * traces in local variables, which are declared before the harnesses that use them.
 */
#include <gtest/gtest.h>
#include <kq_ui_kit/buttons.h>
#include <kq_ui_kit/star.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace kq_ui_kit {
namespace {

using buttons::BookButton;
using buttons::BookButtonProps;
using buttons::PlayStop;
using buttons::PlayStopProps;
using kq_i18n::Lang;
using kq_web::component::Callback;
using star::StarButton;
using star::StarButtonProps;

// The circle look common to all three buttons, repeated here so that a change to the shared class
// shows up as a failure.
constexpr std::string_view kCircle =
    "flex h-8 w-8 shrink-0 cursor-pointer items-center justify-center rounded-full";

TEST(PlayStop, RendersTheStartOrStopLookWithTheHostsTooltip) {
  struct Case {
    bool running;
    std::string expected;
  };
  const std::string circle(kCircle);
  // The tooltip is the same in both cases, so the differences left are the hook class, the colour,
  // the symbol and the action in the click id. Its angle brackets must arrive escaped in title and
  // aria-label alike.
  const Case cases[] = {
      {true, "<button type=\"button\" class=\"kq-wt-toggle kq-wt-stop " + circle +
                 " text-white bg-red-600 hover:bg-red-700\" title=\"Halt &lt;now&gt;\" "
                 "aria-label=\"Halt &lt;now&gt;\" data-kq-click=\"root/c/stop:click\">\u25A0"
                 "</button>"},
      // The text-presentation selector keeps the triangle from turning into an emoji.
      {false, "<button type=\"button\" class=\"kq-wt-toggle kq-wt-start " + circle +
                  " text-white bg-blue-600 hover:bg-blue-700\" title=\"Halt &lt;now&gt;\" "
                  "aria-label=\"Halt &lt;now&gt;\" data-kq-click=\"root/c/start:click\">"
                  "\u25B6\uFE0E</button>"},
  };
  for (const Case& c : cases) {
    testing::Harness h;
    // An empty callback still yields a click id, since the handler is rendered regardless of what
    // the host passed.
    EXPECT_EQ(h.render(PlayStop, PlayStopProps{c.running, "Halt <now>", "kq-wt", {}}), c.expected);
  }
}

TEST(BookButton, ShowsWhetherTheFormIsOpenInToneAndAriaExpanded) {
  struct Case {
    Lang lang;
    bool open;
    std::string_view title;
    std::string_view tone;
  };
  // Language and open state vary together, so two cases cover both titles and both tones.
  const Case cases[] = {
      {Lang::En, false, "Book time",
       "border-slate-300 text-slate-600 dark:border-slate-600 dark:text-slate-300"},
      {Lang::De, true, "Zeit buchen", "border-blue-500 text-blue-700 dark:text-blue-300"},
  };
  for (const Case& c : cases) {
    testing::Harness h(c.lang);
    const std::string t(c.title);
    // The action is called "book" whether the form is open or not; the state shows in the tone and
    // in aria-expanded.
    EXPECT_EQ(h.render(BookButton, BookButtonProps{c.open, "kq", {}}),
              "<button type=\"button\" class=\"kq-book " + std::string(kCircle) +
                  " border bg-white text-lg leading-none hover:bg-slate-50 dark:bg-slate-800 "
                  "dark:hover:bg-slate-700 " +
                  std::string(c.tone) + "\" title=\"" + t + "\" aria-label=\"" + t +
                  "\" aria-expanded=\"" + (c.open ? "true" : "false") +
                  "\" data-kq-click=\"root/c/book:click\">+</button>");
  }
}

TEST(StarButton, FillsTheStarWhileTrackedAndNamesWhatAClickDoes) {
  const std::string path =
      "<path d=\"M12 2.5l2.9 6.2 6.8.8-5 4.7 1.3 6.8L12 17.7 5.9 21l1.3-6.8-5-4.7 "
      "6.8-.8z\"></path>";
  // The two star states draw the same path and differ in fill alone: currentColor takes the
  // button's text colour, none leaves the outline.
  auto svg = [&](std::string_view fill) {
    return "<svg width=\"16\" height=\"16\" viewBox=\"0 0 24 24\" fill=\"" + std::string(fill) +
           "\" stroke=\"currentColor\" stroke-width=\"2\" stroke-linejoin=\"round\" "
           "aria-hidden=\"true\">" +
           path + "</svg>";
  };
  const std::string base = std::string(kCircle) +
                           " border bg-white hover:bg-slate-50 disabled:cursor-default "
                           "disabled:opacity-40 dark:bg-slate-800 dark:hover:bg-slate-700 ";
  {
    testing::Harness h;
    // The first flag is tracked, the second disabled. A tracked star is pressed, yet its class and
    // click id say untrack, because they name the next click and not the present state.
    EXPECT_EQ(h.render(StarButton, StarButtonProps{"kq", true, false, {}}),
              "<button type=\"button\" class=\"kq-star kq-untrack " + base +
                  "border-amber-400 text-amber-500 dark:border-amber-500 dark:text-amber-400\" "
                  "title=\"Stop tracking\" aria-label=\"Stop tracking\" aria-pressed=\"true\" "
                  "data-kq-click=\"root/c/untrack:click\">" +
                  svg("currentColor") + "</button>");
  }
  {
    // Disabled is a bare attribute when set; absent (not "false") otherwise, as above.
    testing::Harness h(Lang::De);
    // The disabled star keeps its click id, so an event can still reach the handler.
    EXPECT_EQ(h.render(StarButton, StarButtonProps{"kq", false, true, {}}),
              "<button type=\"button\" class=\"kq-star kq-track " + base +
                  "border-slate-300 text-slate-500 hover:text-amber-500 dark:border-slate-600 "
                  "dark:text-slate-300\" title=\"Ticket tracken\" aria-label=\"Ticket tracken\" "
                  "aria-pressed=\"false\" disabled data-kq-click=\"root/c/track:click\">" +
                  svg("none") + "</button>");
  }
}

TEST(Buttons, AClickCallsTheNewestCallbackAndADisabledStarCallsNone) {
  std::vector<std::string> calls;
  // Each callback copies its own word but shares the list, so the list shows which rendering's
  // closure ran.
  auto note = [&](std::string what) {
    return Callback<>([&calls, what] { calls.push_back(what); });
  };
  testing::Harness h;
  h.render(PlayStop, PlayStopProps{false, "Start", "kq", note("first")});
  ASSERT_TRUE(h.click("kq-toggle"));
  // Equal values, a new callback: the newest closure runs from then on.
  h.render(PlayStop, PlayStopProps{false, "Start", "kq", note("second")});
  ASSERT_TRUE(h.click("kq-toggle"));
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

  calls.clear();
  testing::Harness s;
  // Disabled is passed while the callback is set, so if nothing is recorded, it is the handler's
  // own check that held the call back.
  s.render(StarButton, StarButtonProps{"kq", false, true, note("disabled")});
  // The page drops such clicks; one that arrives all the same reaches nobody.
  ASSERT_TRUE(s.click("kq-star"));
  // Same harness and same action, so the click id stays the same and just the disabled flag
  // changes. The list holding "enabled" alone covers both halves at once.
  s.render(StarButton, StarButtonProps{"kq", false, false, note("enabled")});
  ASSERT_TRUE(s.click("kq-star"));
  EXPECT_EQ(calls, (std::vector<std::string>{"enabled"}));
}

TEST(Buttons, AClickMadeWhileTheButtonMeantTheOppositeIsDropped) {
  int calls = 0;
  const Callback<> count([&calls] { ++calls; });
  // Each button as the user saw it (first), then as a newer rendering shows it (second).
  const struct {
    // The flag means running for one button and tracked for the other, which lets one loop drive
    // both.
    std::function<void(testing::Harness&, bool)> render;
    std::string_view hook;
  } buttons[] = {
      {[&](testing::Harness& h, bool on) {
         h.render(PlayStop, PlayStopProps{on, "Toggle", "kq", count});
       },
       "kq-toggle"},
      {[&](testing::Harness& h, bool on) {
         h.render(StarButton, StarButtonProps{"kq", on, false, count});
       },
       "kq-star"},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.hook);
    // Both directions are needed, as each state has its own action name.
    for (const bool seen : {true, false}) {
      calls = 0;
      testing::Harness h;
      b.render(h, seen);
      const auto* el = testing::find_by_class(*h.tree(), b.hook);
      ASSERT_NE(el, nullptr);
      // Copied into a string of its own before the next render, so that nothing afterwards depends
      // on el, which belongs to the earlier tree.
      const std::string id(*el->handler(kq_web::html::Event::Click));
      b.render(h, !seen);
      // Replays the old id against the new rendering. For the play button seen running, that is an
      // id ending in stop:click, while the page now offers start:click, so no callback may run.
      h.send({kq_web::html::Event::Click, id, "", 1});
      EXPECT_EQ(calls, 0) << id;
      ASSERT_TRUE(h.click(b.hook));  // on what the page shows now
      // Exactly one call shows that the dropped click neither ran late nor blocked the valid one.
      EXPECT_EQ(calls, 1);
    }
  }
}

}  // namespace
}  // namespace kq_ui_kit
