/*
 * Checks how ids become German or English texts, from reading a language tag to the helpers for
 * dates, transport, login and booking errors. A lookup tries the requested language, then English,
 * and finally returns the id itself with one warning. kq_log::Capture collects log events, so the
 * tests can assert silence as well as warnings. Areas of texts are built on first use and then
 * stay built in the process, which is why the tests of that first use run in a child process.
 */
#include <gtest/gtest.h>
#include <kq_core/booking.h>
#include <kq_core/client/device_login.h>
#include <kq_i18n/lang.h>
#include <kq_i18n/translate.h>
#include <kq_i18n/translate/gnome_area.h>
#include <kq_log/capture.h>

#include <array>
#include <cstdlib>
#include <thread>
#include <vector>

namespace kq_i18n {
namespace {

using kq_core::booking::BookingError;

TEST(Lang, FromTagTakesThePrimaryLanguage) {
  struct Case {
    std::string_view tag;
    std::optional<Lang> expected;
  };
  // Surrounding white space is dropped, including U+00A0 and U+2003, and case is ignored. What
  // precedes the first separator must then be exactly a known language: "de_CH.UTF-8" gives "de",
  // while "-de" leaves nothing and "deu" is not shortened.
  const Case cases[] = {
      {" DE ", Lang::De},      {"de-AT", Lang::De}, {"de_CH.UTF-8", Lang::De},
      {"EN@euro", Lang::En},   {"en", Lang::En},    {"\u00a0en\u2003", Lang::En},
      {"-de", std::nullopt},   {"C", std::nullopt}, {"deu", std::nullopt},
      {"pt-BR", std::nullopt}, {"", std::nullopt},  {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    // The quotes make blanks in the tag visible in a failure message.
    EXPECT_EQ(Lang::from_tag(c.tag), c.expected) << '"' << c.tag << '"';
  }
  // Lang has to stay a single byte; adding a member to it breaks this.
  EXPECT_EQ(sizeof(Lang), 1u);
}

TEST(Lookup, FindsTextsInTheRequestedLanguage) {
  // Created before the lookups, so that the final check for silence covers all of them.
  kq_log::Capture capture;
  EXPECT_EQ(Lang(Lang::En).lookup("client-net-server-service"), "The service");
  EXPECT_EQ(Lang(Lang::De).lookup("client-net-server-service"), "Der Service");
  EXPECT_EQ(Lang(Lang::De).lookup("ui-book-note.placeholder"),
            "Woran haben Sie gearbeitet? (optional)");
  EXPECT_EQ(Lang(Lang::En).lookup("client-net-http-status",
                                  Args().set("server", "The service").set("status", 404)),
            "The service answered 404.");
  EXPECT_TRUE(capture.events().empty());
}

TEST(Lookup, LaterSetReplacesTheValue) {
  Args args;
  args.set("detail", "first").set("detail", "second");
  EXPECT_EQ(Lang(Lang::En).lookup("client-net-network-error", args), "Network error: second");
  // The replacement may change the type as well: a number takes the place of a text.
  args.set("detail", 7);
  EXPECT_EQ(Lang(Lang::En).lookup("client-net-network-error", args), "Network error: 7");
}

TEST(Lookup, MissesAreLoggedAndShowTheId) {
  struct Case {
    Lang lang;
    std::string_view id;
  };
  const Case cases[] = {
      {Lang::De, "client-op-failed"},  // formatting fails: "message" is missing, in both languages
      {Lang::En, "nodash"},
      {Lang::En, "xyz-title"},
      {Lang::De, "UI-today"},  // prefixes are case-sensitive
      {Lang::En, "ui-no-such-id"},
      {Lang::En, "ui-today.placeholder"},  // no such attribute
      {Lang::En, "ui-book-note.nothing"},
  };
  for (const auto& c : cases) {
    // A fresh capture per case, so that the count below belongs to this lookup alone.
    kq_log::Capture capture;
    // Only this id gets arguments, and they are incomplete on purpose; the other cases fail before
    // arguments matter.
    const std::string text = c.id == "client-op-failed"
                                 ? c.lang.lookup(c.id, Args().set("operation", "Booking"))
                                 : c.lang.lookup(c.id);
    EXPECT_EQ(text, c.id);
    const auto events = capture.events();
    // Must stop here on a wrong count, because events[0] is read next.
    ASSERT_EQ(events.size(), 1u) << c.id;
    // One warning even when both languages were tried, and it names the requested language, not
    // the fallback.
    EXPECT_EQ(events[0].line, "WARN kq_i18n::translate: missing translation key=\"" +
                                  std::string(c.id) + "\" lang=\"" + std::string(c.lang.tag()) +
                                  "\"");
  }
}

// A German text that is absent or does not format falls back to English without a log; the
// catalogues never need that, so an area of its own shows it.
TEST(Lookup, FallsBackToEnglishSilently) {
  // Three ways to need English: "x-a" exists in German but wants $w, which is not passed; "x-b" is
  // absent there; "x-c" exists but lacks the attribute.
  const std::array<std::string_view, 1> en{
      "x-a = English { $v }\nx-b = Only English\nx-c = C\n    .title = English title\n"};
  const std::array<std::string_view, 1> de{"x-a = Deutsch { $w }\nx-c = C\n"};
  auto area = translate::build_area({en, de});
  ASSERT_TRUE(area.ok()) << area.error();
  const fluent::ArgMap args{{"v", std::string("1")}};
  kq_log::Capture capture;
  EXPECT_EQ(translate::lookup(&*area, Lang::De, "x-a", &args), "English 1");
  EXPECT_EQ(translate::lookup(&*area, Lang::De, "x-b", nullptr), "Only English");
  EXPECT_EQ(translate::lookup(&*area, Lang::De, "x-c.title", nullptr), "English title");
  // Has to come before the next lookup, which does log.
  EXPECT_TRUE(capture.events().empty());
  // English is not retried for English.
  EXPECT_EQ(translate::lookup(&*area, Lang::En, "x-a", nullptr), "x-a");
  EXPECT_EQ(capture.events().size(), 1u);
}

TEST(Lookup, BuildAreaReportsParseErrorsAndDuplicates) {
  const std::array<std::string_view, 2> good{"a-x = 1\n", "a-y = 2\n"};
  const std::array<std::string_view, 2> duplicate{"a-x = 1\n", "a-x = 2\n"};
  const std::array<std::string_view, 1> broken{"a-x = { -term }\n"};
  // English comes first, then German. Both contain "a-x" without a clash, since ids need to be
  // unique only within a language; the error concerns the second German resource.
  auto dup = translate::build_area({good, duplicate});
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "de resource 2: duplicate message id \"a-x\"");
  auto bad = translate::build_area({broken, good});
  ASSERT_FALSE(bad.ok());
  // Resources are numbered from 1 within their language, and the position is relative to that
  // resource.
  EXPECT_EQ(bad.error(),
            "en resource 1: terms and number literals are not supported at line 1 column 9");
}

TEST(LookupDeathTest, AreaThatCannotBeBuiltEndsTheProgram) {
  static constexpr std::string_view kFiles[] = {"no-such-file.ftl"};
  static const translate::AreaLoader loader{"broken", kFiles};
  // The loader ends the process instead of returning an error, so the call runs in a child and the
  // test run survives it.
  EXPECT_DEATH(loader.get(), "");
}

// First use is checked in a fresh process ("threadsafe" death tests re-run the binary), so that
// areas other tests built do not count.
TEST(LookupDeathTest, GnomeAreaIsBuiltOnlyWhenAsked) {
  // Set in both tests that need it, because GoogleTest restores its flags after a test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 1 if the area was already built, 2 for a wrong text,
  // 3 if the lookup built nothing or logged something. The first check must precede the lookup,
  // which triggers the build.
  EXPECT_EXIT(
      {
        if (translate::gnome_area::LOADER.built()) std::_Exit(1);
        kq_log::Capture capture;
        if (Lang(Lang::En).lookup("gnome-app-name") != "Time tracking") std::_Exit(2);
        if (!translate::gnome_area::LOADER.built() || !capture.events().empty()) std::_Exit(3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LookupDeathTest, ConcurrentFirstUseBuildsOneArea) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block is a macro argument, so a comma outside parentheses would split it; braces do not
  // protect it.
  EXPECT_EXIT(
      {
        if (translate::area_for("menu-x")->built()) std::_Exit(1);
        constexpr size_t kThreads = 8;
        std::vector<std::string> texts(kThreads);
        std::vector<const translate::Area*> areas(kThreads);
        {
          std::vector<std::jthread> threads;
          for (size_t i = 0; i < kThreads; ++i) {
            // The index is captured by value because the loop goes on changing it. Threads write
            // to separate elements, so they need no lock, and the jthreads join at the end of the
            // inner scope, before the results are read.
            threads.emplace_back([&, i] {
              texts[i] = Lang(i % 2 ? Lang::De : Lang::En).lookup("menu-tray-quit");
              areas[i] = &translate::area_for("menu-x")->get();
            });
          }
        }
        for (size_t i = 0; i < kThreads; ++i) {
          // Equal addresses prove that the threads share one area, whichever language they asked
          // for.
          if (texts[i] != (i % 2 ? "Beenden" : "Quit") || areas[i] != areas[0]) std::_Exit(2);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Lang, DateInEachLanguage) {
  const auto date = kq_core::CivilDate::from_ymd(2026, 12, 26).value();
  EXPECT_EQ(Lang(Lang::De).date(date), "26.12.2026");
  EXPECT_EQ(Lang(Lang::En).date(date), "2026-12-26");
  // A small year shows the padding to four digits in both formats.
  const auto early = kq_core::CivilDate::from_ymd(7, 3, 5).value();
  EXPECT_EQ(Lang(Lang::De).date(early), "05.03.0007");
  EXPECT_EQ(Lang(Lang::En).date(early), "0007-03-05");
}

TEST(Lang, TransportTexts) {
  EXPECT_EQ(Lang(Lang::En).network_error("connection refused"),
            "Network error: connection refused");
  // The detail is inserted untrimmed: its leading blank follows the one after the colon.
  EXPECT_EQ(Lang(Lang::De).network_error(" x "), "Netzwerkfehler:  x ");
  EXPECT_EQ(Lang(Lang::En).unexpected_response("x"), "The service sent an unexpected answer: x");
  EXPECT_EQ(Lang(Lang::De).unexpected_response("x"), "Der Service hat unerwartet geantwortet: x");
}

TEST(Lang, LoginFailureTextsByStatus) {
  using kq_core::client::device_login::LoginFailure;
  struct Case {
    LoginFailure failure;
    Lang lang;
    std::string_view expected;
  };
  // Status 0 stands for a network error, 200 to 299 for an unexpected answer, and the rest name
  // the status; 199, 299 and 300 pin the edges. Only the last form trims the detail, and drops the
  // colon if nothing remains: "  " with 429 ends in "429.".
  const Case cases[] = {
      {{"connection refused", 0}, Lang::En, "Network error: connection refused"},
      {{" untrimmed ", 0}, Lang::En, "Network error:  untrimmed "},
      {{"  ", 429}, Lang::En, "The service answered 429."},
      {{"", 500}, Lang::De, "Der Service antwortete 500."},
      {{"  forbidden  ", 403}, Lang::En, "The service answered 403: forbidden"},
      {{"\u00a0verboten\n", 403}, Lang::De, "Der Service antwortete 403: verboten"},
      {{"x", 204}, Lang::En, "The service sent an unexpected answer: x"},
      {{" x", 200}, Lang::De, "Der Service hat unerwartet geantwortet:  x"},
      {{"y", 299}, Lang::En, "The service sent an unexpected answer: y"},
      {{"moved", 300}, Lang::En, "The service answered 300: moved"},
      {{"", 199}, Lang::En, "The service answered 199."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.lang.login_failure(c.failure), c.expected) << c.failure.status;
  }
}

TEST(Lang, BookingErrorTexts) {
  struct Case {
    BookingError error;
    Lang lang;
    std::string_view expected;
  };
  // The second member is the input to quote, with quotation marks and a sample date in the style
  // of the language.
  const Case cases[] = {
      {{BookingError::Empty, ""}, Lang::En, "Please enter a duration, e.g. 1h 30m."},
      {{BookingError::Unreadable, "3x"},
       Lang::En,
       "Cannot read \u201c3x\u201d (e.g. 1h 30m, 1d, 1:30, -2h [2026-12-26])."},
      {{BookingError::Unreadable, "3x"},
       Lang::De,
       "\u201e3x\u201c ist unverst\u00e4ndlich (z. B. 1h 30m, 1d, 1:30, -2h [26.12.2026])."},
      {{BookingError::InvalidDate, "31.02."},
       Lang::En,
       "Invalid date \u201c31.02.\u201d (YYYY-MM-DD or DD.MM.YYYY)."},
      {{BookingError::Zero, ""}, Lang::De, "Eine Buchung darf nicht null sein."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.lang.booking_error(c.error), c.expected);
  }
}

}  // namespace
}  // namespace kq_i18n
