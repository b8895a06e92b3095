// The booking form: the live preview of typed texts, the target it starts with and takes over,
// its options, and the one Book action a submit sends.
#include <gtest/gtest.h>
#include <kq_desktop_client/system.h>
#include <kq_i18n/translate.h>
#include <kq_menubar/actions/ctx.h>
#include <kq_menubar/ui/booking.h>
#include <kq_platform/fake_window.h>
#include <kq_runtime/task.h>
#include <kq_testing/fake_service.h>
#include <kq_testing/stateful.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gate.h"
#include "tabs.h"

namespace kq_menubar::testing {
namespace {

using kq_core::Minutes;
using kq_i18n::Lang;
using kq_i18n::translate::Args;
using kq_web::html::Event;

const kq_core::CivilDate kToday = *kq_core::CivilDate::from_ymd(2024, 6, 19);
const std::string kMerge = "gitlab|https://gitlab.example.com|platform/billing|merge_request|587";
const std::string kLedger = "gitlab|https://gitlab.example.com|platform/ledger|issue|77";

std::string previewed(Lang lang, const char* duration, const char* date, bool correction = false) {
  return lang.lookup(correction ? "core-booking-preview-correction" : "core-booking-preview",
                     Args().set("duration", duration).set("date", date));
}

TEST(BookingPreview, TypedTexts) {
  const Lang en = Lang::En;
  const Lang de = Lang::De;
  const std::string green = "text-xs text-emerald-700 dark:text-emerald-400";
  const std::string red = "text-xs text-red-600 dark:text-red-400";
  const std::string muted = "text-xs text-slate-500 dark:text-slate-400";
  const struct {
    const char* typed;
    int64_t day;
    Lang lang;
    std::string text;
    std::string css;
    bool readable;
  } cases[] = {
      {"", 480, en, en.lookup("client-duration-hint"), muted, false},
      {"  \t ", 480, en, en.lookup("client-duration-hint"), muted, false},
      {"1d", 480, en, previewed(en, "8:00", "2024-06-19"), green, true},
      {"1d", 450, en, previewed(en, "7:30", "2024-06-19"), green, true},
      {" 1h 30m ", 480, en, previewed(en, "1:30", "2024-06-19"), green, true},
      {"-1h 30m", 480, en, previewed(en, "1:30", "2024-06-19", true), green, true},
      {"2:15 [2024-12-26]", 480, en, previewed(en, "2:15", "2024-12-26"), green, true},
      {"1h [26.12.]", 480, de,
       previewed(de, "1:00", de.date(*kq_core::CivilDate::from_ymd(2024, 12, 26)).c_str()), green,
       true},
      {"1d", 480, de, previewed(de, "8:00", de.date(kToday).c_str()), green, true},
      {"1x", 480, en,
       en.booking_error(kq_core::booking::parse_booking("1x", Minutes{480}, 2024).error()), red,
       false},
      {"1h -1h", 480, en,
       en.booking_error(kq_core::booking::parse_booking("1h -1h", Minutes{480}, 2024).error()), red,
       false},
      {"1h [2024-02-30]", 480, en,
       en.booking_error(
           kq_core::booking::parse_booking("1h [2024-02-30]", Minutes{480}, 2024).error()),
       red, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto p = ui::booking::preview(c.typed, Minutes{c.day}, kToday, c.lang);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.css, c.css);
    EXPECT_EQ(p.readable, c.readable);
  }
}

// The form on a tab rig, driven as the page drives it.
struct FormRig {
  TabRig rig;
  void open() { rig.mount(ui::booking::BookingForm); }
  std::string select_value() {
    std::vector<const kq_web::html::Node*> s;
    find_tags(rig.tree(), "select", s);
    return s.empty() ? "" : s[0]->attribute("value")->value;
  }
  std::vector<std::string> options() {
    std::vector<const kq_web::html::Node*> o;
    find_tags(rig.tree(), "option", o);
    std::vector<std::string> out;
    for (const auto* n : o) out.push_back(n->attribute("value")->value);
    return out;
  }
  std::string id(std::string_view tag, size_t index, Event event) {
    std::vector<const kq_web::html::Node*> nodes;
    find_tags(rig.tree(), tag, nodes);
    if (nodes.size() <= index) return {};
    const auto h = nodes[index]->handler(event);
    return h ? std::string(*h) : std::string();
  }
  void type(size_t input, const std::string& text) {
    rig.send(Event::Input, id("input", input, Event::Input), text);
  }
  void submit() { rig.send(Event::Submit, id("form", 0, Event::Submit)); }
  std::string submit_disabled() {
    std::vector<const kq_web::html::Node*> b;
    find_tags(rig.tree(), "button", b);
    return b.at(0)->attribute("disabled") ? "disabled" : "enabled";
  }
};

struct BookingForm : ::testing::Test, FormRig {};

TEST_F(BookingForm, StartsOnTheRunningTicketOrTheWorkingTime) {
  open();
  EXPECT_EQ(select_value(), "working_time");  // no state document
  EXPECT_EQ(options(), std::vector<std::string>{"working_time"});
  EXPECT_EQ(submit_disabled(), "disabled");

  TabRig second;
  second.load_state();
  second.mount(ui::booking::BookingForm);
  std::vector<const kq_web::html::Node*> s;
  find_tags(second.tree(), "select", s);
  EXPECT_EQ(s.at(0)->attribute("value")->value, kMerge);
  EXPECT_TRUE(second.shows(">!587 ")) << second.markup();
}

TEST_F(BookingForm, APendingChoiceIsTakenOverAndClearedAndAnUnlistedTargetStaysVisible) {
  rig.load_state();
  rig.shared.book_choice.set(tray::BookChoice::Ticket{kq_core::ids::TicketKey(kLedger)});
  open();
  EXPECT_FALSE(rig.shared.book_choice.peek());
  EXPECT_EQ(select_value(), kLedger);
  // The open page that is not tracked yet is offered once, after the tickets.
  const auto opts = options();
  EXPECT_EQ(opts.size(), 5u);
  EXPECT_EQ(opts.back(), kLedger);
  EXPECT_TRUE(rig.shows("Ledger export times out for large months"));

  // Set while the tab is shown: at once. A target no option names is an option of its own.
  const std::string gone = "gitlab|https://gitlab.example.com|platform/gone|issue|5";
  rig.shared.book_choice.set(tray::BookChoice::Ticket{kq_core::ids::TicketKey(gone)});
  rig.run();
  EXPECT_EQ(select_value(), gone);
  EXPECT_EQ(options().back(), gone);
  EXPECT_TRUE(rig.shows(">platform/gone#5<")) << rig.markup();
  type(0, "45m");
  submit();
  const auto sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  const auto& request = std::get<Action::Book>(sent[0]).request;
  EXPECT_EQ(std::get<kq_core::proto::BookTargetDto::Ticket>(request.target).ticket.str(), gone);
}

TEST_F(BookingForm, SubmitSendsTheTrimmedTextAndNoteAndKeepsThemUntilTheOutcome) {
  rig.load_state();
  open();
  rig.send(Event::Change, id("select", 0, Event::Change), "working_time");
  type(0, "  1h 30m  ");
  type(1, "  review  ");
  EXPECT_EQ(submit_disabled(), "enabled");
  submit();
  const kq_core::proto::BookRequest expected{kq_core::proto::BookTargetDto::WorkingTime{}, "1h 30m",
                                             "review"};
  EXPECT_EQ(rig.sent(), (std::vector<Action>{Action::Book{expected, 1}}));
  const auto field = [&](size_t input) {
    std::vector<const kq_web::html::Node*> inputs;
    find_tags(rig.tree(), "input", inputs);
    return inputs.at(input)->attribute("value")->value;
  };
  EXPECT_EQ(field(0), "  1h 30m  ");
  EXPECT_EQ(field(1), "  review  ");
  EXPECT_EQ(select_value(), "working_time");
  // While it is on its way, a second submit books nothing.
  EXPECT_EQ(submit_disabled(), "disabled");
  submit();
  EXPECT_TRUE(rig.sent().empty());

  // It failed: what was typed is still there and can be sent again.
  rig.shared.book_done.set(1);
  rig.run();
  EXPECT_EQ(field(0), "  1h 30m  ");
  EXPECT_EQ(submit_disabled(), "enabled");
  submit();
  EXPECT_EQ(rig.sent(), (std::vector<Action>{Action::Book{expected, 2}}));

  // A blank note goes as an empty text; a blank duration sends nothing.
  rig.shared.book_done.set(2);
  rig.run();
  type(0, "2h");
  type(1, "   ");
  submit();
  EXPECT_EQ(std::get<Action::Book>(rig.sent().at(0)).request.note, "");
  rig.shared.book_done.set(3);
  rig.run();
  type(0, "   ");
  submit();
  EXPECT_TRUE(rig.sent().empty());
}

TEST_F(BookingForm, SubmitChecksTheTextBeingSentNotTheLastRendering) {
  open();
  // Typed and submitted in one turn, before a render: the readable text is sent...
  rig.send(Event::Input, id("input", 0, Event::Input), "1h", false);
  rig.send(Event::Submit, id("form", 0, Event::Submit));
  ASSERT_EQ(rig.sent().size(), 1u);
  rig.shared.book_done.set(1);
  rig.run();
  // ... and an unreadable one is not, though the rendering showed a readable text.
  type(0, "2h");
  rig.send(Event::Input, id("input", 0, Event::Input), "2h x", false);
  rig.send(Event::Submit, id("form", 0, Event::Submit));
  EXPECT_TRUE(rig.sent().empty());
}

// The form in front of the dispatcher, booking at the stateful fake service, whose answer to
// the booking waits at a gate; meanwhile the notice that was on screen is dismissed and another
// one takes its place. The form must wait for its own booking's outcome all the same.
TEST(BookingAtTheService, TheFormRestsUntilItsOwnBookingHasEndedWhateverTheNoticeDoes) {
  using kq_desktop_client::notice::Notice;
  const std::string billing = "gitlab|https://gitlab.example.com|platform/billing|issue|1423";
  const struct {
    const char* name;
    bool taken;
  } cases[] = {{"taken", true}, {"refused", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kq_testing::FakeService service;
    kq_testing::StatefulService stateful(service, kq_testing::StatefulService::fixture_state());
    Gate gate;
    const kq_testing::Handler book = service.handler("POST", "/api/v1/entries");
    service.on("POST", "/api/v1/entries", c.taken ? gate.pass(book) : gate.hold([] {
      return kq_testing::Answer::api_error(503, "unavailable", "down for a moment");
    }));
    const auto posted = [&] {
      size_t n = 0;
      for (const auto& r : service.requests())
        n += r.method == "POST" && r.path == "/api/v1/entries";
      return n;
    };

    FormRig form;
    TabRig& rig = form.rig;
    auto settings = rig.shared.settings.peek();
    settings.service_url = service.base_url();
    rig.shared.settings.set(settings);
    rig.shared.token.set("device-token");
    rig.load_state();
    const auto launcher = std::make_shared<kq_desktop_client::system::RecordingLauncher>();
    kq_runtime::task::spawn(
        rig.executor,
        actions::run(std::move(rig.actions_queue.second),
                     actions::Ctx(rig.poll_queue.first,
                                  std::make_shared<kq_platform::fake_window::FakeWindow>(),
                                  rig.shared, launcher)));
    const auto settle = [&](const std::function<bool()>& done) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (rig.run(); !done(); rig.run()) {
        if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error("not settled");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    };

    // A refused start is on screen; the tray's book row opened the form on the ticket.
    rig.shared.notice.set(Notice{"Start timer failed: the service refused", true});
    rig.shared.book_choice.set(tray::BookChoice::Ticket{kq_core::ids::TicketKey(billing)});
    rig.shared.tab.set(state::kTabBook);
    form.open();
    ASSERT_EQ(form.select_value(), billing);
    form.type(0, "1h");
    form.submit();
    settle([&] { return gate.arrived() == 1; });
    EXPECT_EQ(form.submit_disabled(), "disabled");

    // Dismissed, then replaced by news that has nothing to do with the booking.
    rig.shared.notice.set(std::nullopt);
    rig.run();
    EXPECT_EQ(form.submit_disabled(), "disabled");
    rig.shared.notice.set(Notice{"Version 1.3.32 is available.", false});
    rig.run();
    EXPECT_EQ(form.submit_disabled(), "disabled");
    form.submit();

    // An action queued behind everything the form sent marks the end of them all.
    rig.actions_queue.first.send(Action::OpenUrl{"https://marker.example/"});
    gate.open();
    settle([&] { return !launcher->launches().empty(); });
    EXPECT_EQ(posted(), 1u);
    ASSERT_TRUE(rig.shared.notice.peek());
    EXPECT_EQ(rig.shared.notice.peek()->is_error, !c.taken) << rig.shared.notice.peek()->text;
    if (c.taken) {
      EXPECT_EQ(rig.shared.notice.peek()->text, "Booked 1:00 on platform/billing#1423");
      EXPECT_EQ(rig.shared.tab.peek(), state::kTabOverview);
      continue;
    }
    // Refused: still on the form, the text kept, and it can be sent again.
    EXPECT_EQ(rig.shared.tab.peek(), state::kTabBook);
    EXPECT_TRUE(rig.shows(R"(value="1h")")) << rig.markup();
    EXPECT_EQ(form.submit_disabled(), "enabled");
    form.submit();
    settle([&] { return posted() == 2 && form.submit_disabled() == "enabled"; });
  }
}

}  // namespace
}  // namespace kq_menubar::testing
