// The WebKitGTK host end to end: the real web view under Xvfb, driven through the page protocol.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <kq_log/capture.h>
#include <kq_runtime/clock.h>
#include <kq_web/diff.h>
#include <kq_web/html.h>
#include <kq_web/web_host_webkit.h>
#include <kq_web_testing/webkit_page.h>
#include <webkit2/webkit2.h>
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's heap statistics (its header does not come with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kq_web::web_host {
namespace {

using namespace std::chrono_literals;

using webkit_page::run_until;

class WebKitHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = std::make_unique<webkit_page::WebKitPage>();
    ASSERT_EQ(page_->problem(), "");
    host_ = &page_->host();
    window_ = page_->window();
  }

  void TearDown() override { page_.reset(); }

  std::string eval(std::string_view script) { return page_->eval(script); }
  void apply(std::string html) { page_->apply(std::move(html)); }
  Markup apply_tree(const html::NodePtr& tree) { return page_->apply_tree(tree); }
  const std::vector<PageEvent>& events() const { return page_->events(); }

  // Counts the page's whole renderings and patches from now on.
  void count_calls() {
    eval(
        "window.kqCalls = {apply: 0, patch: 0}; const apply = kqApply, patch = kqPatch;"
        "kqApply = (h, s) => { ++kqCalls.apply; return apply(h, s); };"
        "kqPatch = (p, s, b) => { ++kqCalls.patch; return patch(p, s, b); }; 'ok'");
  }
  std::string calls() { return eval("kqCalls.apply + ' ' + kqCalls.patch"); }

  // Focuses the field `id` (kept as kqNode) and types `text` into it key by key, each key
  // reported by an input event as a user's typing is.
  void type_into(std::string_view id, std::string_view text) {
    eval("window.kqNode = document.getElementById('" + std::string(id) +
         "'); kqNode.focus(); { const text = '" + std::string(text) +
         "'; for (let n = 1; n <= text.length; ++n) { kqNode.value = text.slice(0, n);"
         " kqNode.dispatchEvent(new Event('input', {bubbles: true})); } } 'ok'");
  }

  std::unique_ptr<webkit_page::WebKitPage> page_;
  WebKitHost* host_ = nullptr;
  GtkWidget* window_ = nullptr;
};

TEST_F(WebKitHostTest, ServesThePageAssetsUnderItsPolicy) {
  EXPECT_EQ(eval("location.href"), "kq://app/index.html");
  EXPECT_EQ(eval("typeof Idiomorph.morph + ' ' + typeof kqApply"), "function function");
  EXPECT_EQ(eval("String(document.styleSheets.length > 0 && "
                 "document.styleSheets[0].cssRules.length > 0)"),
            "true");
  EXPECT_EQ(eval("String(window.isSecureContext)"), "true");
  // An inline script is refused by the content security policy.
  EXPECT_EQ(
      eval("{ const s = document.createElement('script'); s.textContent = 'window.kqInline = 1';"
           "document.head.appendChild(s); String(window.kqInline) }"),
      "undefined");
}

TEST_F(WebKitHostTest, RenderingIsAppliedAndHostileTextStaysText) {
  const std::string hostile = "<script>alert(\"1\")</script> & 'q' \\ \n\xE2\x80\xA8 </p>";
  html::NodePtr tree =
      html::Element("main")
          .child(html::Element("p").attr("id", "t").attr("title", hostile).text(hostile).build())
          .build();
  apply(html::to_html(*tree));
  EXPECT_EQ(eval("document.getElementById('t').textContent"), hostile);
  EXPECT_EQ(eval("document.getElementById('t').title"), hostile);
  EXPECT_EQ(eval("String(document.querySelectorAll('script').length)"), "2");  // the page's own
  EXPECT_EQ(host_->applied_sequence(), 1u);
  // Markup that is not UTF-8 (not from the node tree) still arrives, repaired.
  apply("<p id=\"u\">a\xFF</p>");
  EXPECT_EQ(eval("document.getElementById('u').textContent"), "a\xEF\xBF\xBD");
}

TEST_F(WebKitHostTest, PageEventsReachTheHandlerWithIdValueAndSequence) {
  apply(R"(<button id="b" data-kq-click="tab/2"><span id="inner">x</span></button>)"
        R"(<input id="i" data-kq-input="name" value="">)"
        R"(<input id="c" type="checkbox" data-kq-change="autostart">)"
        R"(<form id="f" data-kq-submit="save"><button id="s">go</button></form>)");
  eval("document.getElementById('inner').click(); 'ok'");
  eval(
      "{ const i = document.getElementById('i'); i.value = 'abc';"
      "i.dispatchEvent(new Event('input', {bubbles: true})); 'ok' }");
  eval("document.getElementById('c').click(); 'ok'");
  eval("document.getElementById('s').click(); 'ok'");
  ASSERT_TRUE(run_until([&] { return events().size() >= 4; })) << events().size();
  const std::vector<PageEvent> expected = {
      {html::Event::Click, "tab/2", "", 1},
      {html::Event::Input, "name", "abc", 1},
      {html::Event::Change, "autostart", "true", 1},
      {html::Event::Submit, "save", "", 1},
  };
  // The submit button's click has no handler of its own; the form's submit has.
  EXPECT_EQ(events(), expected);
  // A disabled button reports no click, also not one on its icon.
  apply(
      R"(<button id="d" disabled data-kq-click="star"><svg><path id="p" d="M0 0"/></svg></button>)"
      R"(<button id="e" data-kq-click="after">e</button>)");
  eval(
      "document.getElementById('p').dispatchEvent(new MouseEvent('click', {bubbles: true}));"
      "document.getElementById('e').click(); 'ok'");
  ASSERT_TRUE(run_until([&] { return events().back().handler_id == "after"; }));
  EXPECT_EQ(events().size(), expected.size() + 1);
  // The submit was kept from navigating.
  EXPECT_EQ(eval("location.href"), "kq://app/index.html");
}

TEST_F(WebKitHostTest, FocusedInputKeepsNodeFocusValueAndCaretAcrossRenderings) {
  auto page = [](int n, std::string_view value) {
    return "<p>rendering " + std::to_string(n) + "</p>" + (n % 2 ? "<p>extra</p>" : "") +
           "<input id=\"f\" data-kq-input=\"name\" value=\"" + std::string(value) + "\">" +
           "<input id=\"g\" value=\"server " + std::to_string(n) + "\">";
  };
  apply(page(0, ""));
  type_into("f", "hello");
  eval("kqNode.setSelectionRange(2, 2); document.getElementById('g').value = 'typed'; 'ok'");
  for (int n = 1; n <= 5; ++n) {
    // The application's copy lags behind what was typed.
    apply(page(n, "hel"));
    EXPECT_EQ(eval("{ const f = document.getElementById('f');"
                   "[f === kqNode, document.activeElement === f, f.value, f.selectionStart,"
                   " document.getElementById('g').value].join('|') }"),
              "true|true|hello|2|server " + std::to_string(n));
  }
}

// The application sets the focused field (empties it once the form was sent): a rendered value
// other than the last one and other than what the field reported takes over; renderings that
// repeat the last value or echo what was typed, late or skipping some keys, keep the typing.
TEST_F(WebKitHostTest, FocusedFieldTakesAChangedRenderedValueButKeepsTypingTheRenderingsEcho) {
  const std::vector<std::pair<std::string_view, std::string_view>> fields = {
      {R"(<input id="f" data-kq-input="amount" value="{}">)", "input"},
      {R"(<textarea id="f" data-kq-input="amount">{}</textarea>)", "textarea"},
  };
  for (const auto& [markup, kind] : fields) {
    SCOPED_TRACE(kind);
    int n = 0;
    auto render = [&](std::string_view value) {
      std::string field(markup);
      field.replace(field.find("{}"), 2, value);
      apply("<p>rendering " + std::to_string(++n) + "</p>" + field);
    };
    auto field = [&] {
      return eval(
          "{ const f = document.getElementById('f');"
          "[f === kqNode, document.activeElement === f, f.value].join('|') }");
    };
    render("");
    type_into("f", "1h 30m");
    render("1h");
    render("1h");
    render("1h 30");
    EXPECT_EQ(field(), "true|true|1h 30m");
    render("1h 30m");
    EXPECT_EQ(field(), "true|true|1h 30m");
    render("");
    EXPECT_EQ(field(), "true|true|");
    eval("kqNode.value = '2'; 'ok'");
    render("");
    EXPECT_EQ(field(), "true|true|2");
    // "1h" was typed once and echoed long ago: now it is the application's own value.
    render("1h");
    EXPECT_EQ(field(), "true|true|1h");
    apply("<p>cleared</p>");
  }
}

TEST_F(WebKitHostTest, FormPropertiesFollowTheRenderingAndAutofocusFocusesNewFields) {
  // The second select names its choice by its value attribute, as the forms render it.
  auto page = [](std::string_view choice, std::string_view extra) {
    return std::string(R"(<input id="c" type="checkbox" checked><select id="s">)") +
           R"(<option value="a">a</option><option value="b" selected>b</option></select>)" +
           R"(<select id="v" value=")" + std::string(choice) +
           R"("><option value="x">x</option><option value="y">y</option>)" +
           R"(<option value="z">z</option></select>)" + std::string(extra);
  };
  apply(page("y", ""));
  auto values = [&] {
    return eval(
        "[document.getElementById('c').checked, document.getElementById('s').value,"
        " document.getElementById('v').value, document.activeElement.id].join('|')");
  };
  EXPECT_EQ(values(), "true|b|y|");
  eval(
      "document.getElementById('c').checked = false; document.getElementById('s').value = 'a';"
      "document.getElementById('v').value = 'x'; 'ok'");
  apply(page("y", R"(<input id="n" autofocus>)"));
  EXPECT_EQ(values(), "true|b|y|n");
  apply(page("z", R"(<input id="n" autofocus>)"));
  EXPECT_EQ(values(), "true|b|z|n");
}

TEST_F(WebKitHostTest, LinksAndScriptsCannotNavigateOrOpenWindows) {
  kq_log::Capture capture;
  apply(R"(<a id="l" href="https://example.com/">out</a>)"
        R"(<a id="t" href="https://example.com/" target="_blank">blank</a>)");
  EXPECT_EQ(eval("{ const e = new MouseEvent('click', {bubbles: true, cancelable: true});"
                 "document.getElementById('l').dispatchEvent(e); String(e.defaultPrevented) }"),
            "true");
  auto refusals = [&](std::string_view message) {
    int n = 0;
    for (const kq_log::Captured& e : capture.events()) n += e.message == message;
    return n;
  };
  // Past the page script, the host itself refuses.
  eval(
      "document.getElementById('t').addEventListener('click', e => e.stopPropagation());"
      "document.getElementById('t').click(); 'ok'");
  EXPECT_TRUE(run_until([&] { return refusals("new window refused") >= 1; }));
  EXPECT_EQ(eval("String(window.open('https://example.com/'))"), "null");
  EXPECT_GE(refusals("new window refused"), 2);
  eval("location.href = 'https://example.com/'; 'ok'");
  EXPECT_TRUE(run_until([&] { return refusals("navigation refused") >= 1; }));
  // Refused at the policy decision: the view never started to load the other page.
  EXPECT_STREQ(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(host_->widget())), "kq://app/index.html");
  EXPECT_TRUE(host_->loaded());
  EXPECT_EQ(eval("location.href + ' ' + typeof kqApply"), "kq://app/index.html function");
}

TEST_F(WebKitHostTest, APageLoadedAnewOrAfterACrashShowsTheLastRenderingAgain) {
  apply("<p id=\"p\">kept</p>");
  eval("location.reload(); 'ok'");
  EXPECT_TRUE(run_until([&] { return !host_->loaded(); }));
  EXPECT_TRUE(run_until([&] { return host_->loaded(); }));
  const std::string probe =
      "String(document.getElementById('p') && document.getElementById('p').textContent)";
  EXPECT_EQ(eval(probe), "kept");
  kq_log::Capture capture;
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(host_->widget()));
  EXPECT_TRUE(run_until([&] { return !host_->loaded(); }));
  EXPECT_TRUE(run_until([&] { return host_->loaded(); }));
  EXPECT_EQ(eval(probe), "kept");
  ASSERT_FALSE(capture.events().empty());
  EXPECT_EQ(capture.events().front().message, "web process ended, loading the page again");
}

// A web process that keeps ending (a rendering it cannot show) is not started again at once for
// ever: after the first end the page waits for a pause that doubles up to five minutes, each with
// a warning; once the page stayed up a minute, an end is taken as new and loaded again at once.
TEST(WebKitHostRestarts, APageThatKeepsEndingIsLoadedAgainAfterAGrowingPause) {
  kq_runtime::clock::ManualClock clock;
  std::vector<std::chrono::milliseconds> pauses;
  std::function<void()> waiting;
  Restarts restarts{[&](std::chrono::milliseconds pause, std::function<void()> fire) {
                      pauses.push_back(pause);
                      waiting = std::move(fire);
                    },
                    &clock};
  auto page = std::make_unique<webkit_page::WebKitPage>(std::move(restarts));
  ASSERT_EQ(page->problem(), "");
  WebKitHost& host = page->host();
  page->apply("<p id=\"p\">kept</p>");
  kq_log::Capture capture;
  auto end = [&] {
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(host.widget()));
    return run_until([&] { return !host.loaded(); });
  };
  auto shown_again = [&] {
    return run_until([&] { return host.loaded(); }) &&
           page->eval(
               "String(document.getElementById('p') && "
               "document.getElementById('p').textContent)") == "kept";
  };
  ASSERT_TRUE(end());
  // A page that did not come back ends the test: each further round would wait out its deadline.
  ASSERT_TRUE(shown_again());
  EXPECT_TRUE(pauses.empty());
  std::vector<std::chrono::milliseconds> expected;
  for (int64_t seconds : {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300}) {
    clock.advance(59s);  // up a little less than a minute each time
    ASSERT_TRUE(end());
    expected.push_back(std::chrono::seconds(seconds));
    ASSERT_EQ(pauses, expected);
    EXPECT_FALSE(host.loaded());
    std::exchange(waiting, nullptr)();
    ASSERT_TRUE(shown_again()) << seconds;
  }
  size_t warnings = 0;
  for (const kq_log::Captured& e : capture.events()) {
    warnings += e.level == kq_log::Level::Warn &&
                e.message == "web process ended again, loading the page after a pause";
  }
  EXPECT_EQ(warnings, expected.size());
  // Up a minute: loaded again at once.
  clock.advance(60s);
  ASSERT_TRUE(end());
  EXPECT_TRUE(shown_again());
  EXPECT_EQ(pauses.size(), expected.size());
  // A pause still running when the host is gone ends with it.
  ASSERT_TRUE(end());
  ASSERT_EQ(pauses.size(), expected.size() + 1);
  page.reset();
  waiting();
}

// Start-up timing: the page reports its first rendering once it is painted, which the host logs
// once (not again for a page loaded anew) and never hands on as a page event.
TEST_F(WebKitHostTest, TheFirstRenderingOnScreenIsLoggedOnce) {
  kq_log::Capture capture;
  auto paints = [&] {
    size_t n = 0;
    for (const kq_log::Captured& e : capture.events()) n += e.message == "first paint of the page";
    return n;
  };
  apply("<p>first</p>");
  EXPECT_TRUE(run_until([&] { return paints() == 1; }));
  eval("location.reload(); 'ok'");
  EXPECT_TRUE(run_until([&] { return !host_->loaded(); }));
  EXPECT_TRUE(run_until([&] { return host_->loaded(); }));
  // The page loaded anew reports its first rendering again, through the same channel as events.
  eval(
      "window.webkit.messageHandlers.kq.postMessage({kind: 'painted', id: '', value: '', seq: 1});"
      "'ok'");
  apply("<p>second</p>");
  EXPECT_EQ(paints(), 1u);
  EXPECT_TRUE(events().empty());
}

TEST_F(WebKitHostTest, NothingIsPushedWhileHiddenAndTheNewestIsAppliedOnShow) {
  apply("<p id=\"p\">shown</p>");
  gtk_widget_hide(window_);
  host_->push({Markup("<p id=\"p\">hidden 1</p>"), 2});
  host_->push({Markup("<p id=\"p\">hidden 2</p>"), 3});
  EXPECT_EQ(eval("document.getElementById('p').textContent"), "shown");
  EXPECT_EQ(host_->applied_sequence(), 1u);
  gtk_widget_show(window_);
  EXPECT_TRUE(run_until([&] { return host_->applied_sequence() == 3; }));
  EXPECT_EQ(eval("document.getElementById('p').textContent"), "hidden 2");
}

// What a user's click leaves focused follows the renderings: the button shows its new glyph (the
// timer it started runs), whole or patched; a focused select takes the new options and keeps the
// option being chosen while one still offers it.
TEST_F(WebKitHostTest, FocusedButtonsAndSelectsFollowTheRenderings) {
  auto page = [](bool running, std::vector<std::string> options) {
    html::Element select("select");
    select.attr("id", "s").on(html::Event::Change, "pick").attr("value", options.front());
    for (const std::string& option : options) {
      select.child(html::Element("option").attr("value", option).text(option).build());
    }
    return html::Element("div")
        .child(html::Element("button")
                   .attr("id", "b")
                   .attr("title", running ? "Stop" : "Start")
                   .on(html::Event::Click, "toggle")
                   .text(running ? "\u25A0" : "\u25B6")
                   .build())
        .child(select.build())
        .build();
  };
  const std::string shown =
      "{ const b = document.getElementById('b');"
      "  [b.title, b.textContent, document.activeElement === b].join('|') }";
  apply_tree(page(false, {"a", "b"}));
  webkit_page::real_click(*host_, "#b");
  ASSERT_TRUE(run_until([&] { return !events().empty(); }));
  EXPECT_EQ(events().back().handler_id, "toggle");
  ASSERT_EQ(eval(shown), "Start|\u25B6|true");
  apply_tree(page(true, {"a", "b"}));  // a patch of the button
  EXPECT_EQ(eval(shown), "Stop|\u25A0|true");
  apply(html::to_html(*page(false, {"a", "b"})));  // the whole rendering
  EXPECT_EQ(eval(shown), "Start|\u25B6|true");

  apply_tree(page(false, {"a", "b"}));
  eval("{ const s = document.getElementById('s'); s.focus(); s.value = 'b'; 'ok' }");
  const std::string select =
      "{ const s = document.getElementById('s');"
      "  [[...s.options].map((o) => o.value).join(), s.value,"
      "   document.activeElement === s].join('|') }";
  apply_tree(page(false, {"a", "b", "c"}));
  EXPECT_EQ(eval(select), "a,b,c|b|true");
  apply(html::to_html(*page(false, {"c", "b", "d"})));
  EXPECT_EQ(eval(select), "c,b,d|b|true");
}

// What a rendering is handed to the page with is released once the page has it: thirty renderings
// of a megabyte each leave the UI process's heap about where it was.
TEST_F(WebKitHostTest, RenderingsHandedToThePageAreReleased) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "reads the heap through the address sanitizer's allocator";
#else
  constexpr size_t kMegabyte = size_t{1} << 20;
  const std::string filler(kMegabyte, 'x');
  auto page = [&](int n) {
    return "<p id=\"n\">" + std::to_string(n) + "</p><p>" + filler + "</p>";
  };
  apply(page(0));
  const size_t before = __sanitizer_get_current_allocated_bytes();
  for (int n = 1; n <= 30; ++n) apply(page(n));
  EXPECT_EQ(eval("document.getElementById('n').textContent"), "30");
  const size_t after = __sanitizer_get_current_allocated_bytes();
  EXPECT_LT(after, before + 10 * kMegabyte) << (after - before) / kMegabyte << " MB kept";
#endif
}

// A burst of renderings while the page is busy goes as its newest, not as a call per rendering
// queued in the web process.
TEST_F(WebKitHostTest, ABurstOfRenderingsGoesAsItsNewest) {
  apply("<footer id=\"clock\">1</footer>");
  count_calls();
  for (uint64_t n = 2; n <= 200; ++n) {
    host_->push({Markup("<footer id=\"clock\">" + std::to_string(n) + "</footer>"), n});
  }
  EXPECT_TRUE(run_until([&] { return host_->applied_sequence() == 200; }));
  EXPECT_EQ(eval("document.getElementById('clock').textContent"), "200");
  // The first at once, the newest once the first was applied.
  EXPECT_EQ(calls(), "2 0");
}

// A page like the window's: a form whose input is focused, keyed rows, and a footer clock.
html::NodePtr form_page(std::string_view clock, std::string_view field, std::string_view row) {
  return html::Element("div")
      .child(html::Element("section")
                 .attr("id", "form")
                 .child(html::Element("input")
                            .attr("id", "f")
                            .on(html::Event::Input, "name")
                            .attr("value", field)
                            .build())
                 .child(html::Element("span").attr("id", "echo").text(field).build())
                 .build())
      .child(html::Element("ul")
                 .attr("id", "rows")
                 .child(html::Element("li").key("PRJ-1").text(row).build())
                 .child(html::Element("li").key("PRJ-2").text("second").build())
                 .build())
      .child(html::Element("footer").attr("id", "clock").text(clock).build())
      .build();
}

TEST_F(WebKitHostTest, PatchesMorphTheirElementsAndTheFocusedInputKeepsNodeValueAndCaret) {
  apply_tree(form_page("0:00", "", "first"));
  count_calls();
  type_into("f", "hello");
  eval("kqNode.setSelectionRange(2, 2); window.kqRow = document.querySelector('li'); 'ok'");
  // The clock alone, then the form around the focused field (the application lags behind what
  // was typed), then a row.
  apply_tree(form_page("0:01", "", "first"));
  apply_tree(form_page("0:01", "hel", "first"));
  apply_tree(form_page("0:02", "hel", "renamed"));
  EXPECT_EQ(calls(), "0 3");
  EXPECT_EQ(eval("{ const f = document.getElementById('f');"
                 "[f === kqNode, document.activeElement === f, f.value, f.selectionStart,"
                 " document.getElementById('echo').textContent,"
                 " document.getElementById('clock').textContent,"
                 " document.querySelector('li') === kqRow, kqRow.textContent].join('|') }"),
            "true|true|hello|2|hel|0:02|true|renamed");
  EXPECT_EQ(host_->applied_sequence(), 4u);
  // Events name the rendering patched in last.
  ASSERT_TRUE(run_until([&] { return events().size() == 5; }));
  eval("document.getElementById('f').dispatchEvent(new Event('input', {bubbles: true})); 'ok'");
  ASSERT_TRUE(run_until([&] { return events().size() == 6; }));
  EXPECT_EQ(events().back(), (PageEvent{html::Event::Input, "name", "hello", 4}));
  // A patch that empties the field (the form was sent) empties it, focused as it is.
  apply_tree(form_page("0:03", "", "renamed"));
  EXPECT_EQ(eval("{ const f = document.getElementById('f');"
                 "[f === kqNode, document.activeElement === f, f.value].join('|') }"),
            "true|true|");
}

TEST_F(WebKitHostTest, TheWholeMarkupIsMadeOnlyWhenThePageNeedsIt) {
  EXPECT_TRUE(apply_tree(form_page("0:00", "", "first")).made());
  count_calls();
  const Markup patched = apply_tree(form_page("0:01", "", "first"));
  EXPECT_EQ(calls(), "0 1");
  EXPECT_FALSE(patched.made());
  // A page loaded anew starts empty: the last rendering goes again, whole.
  eval("location.reload(); 'ok'");
  EXPECT_TRUE(run_until([&] { return !host_->loaded(); }));
  EXPECT_TRUE(run_until([&] { return host_->loaded(); }));
  EXPECT_TRUE(patched.made());
  EXPECT_EQ(eval("document.getElementById('clock').textContent"), "0:01");
}

TEST_F(WebKitHostTest, APatchNamingAFieldItselfSetsItsValue) {
  auto page = [](std::string_view choice, std::string_view text) {
    return html::Element("div")
        .child(html::Element("select")
                   .attr("id", "s")
                   .attr("value", choice)
                   .child(html::Element("option").attr("value", "a").text("a").build())
                   .child(html::Element("option").attr("value", "b").text("b").build())
                   .build())
        .child(html::Element("input").attr("id", "i").attr("value", text).build())
        .build();
  };
  apply_tree(page("a", "one"));
  count_calls();
  apply_tree(page("b", "two"));
  EXPECT_EQ(calls(), "0 1");
  EXPECT_EQ(eval("document.getElementById('s').value + '|' + document.getElementById('i').value"),
            "b|two");
}

TEST_F(WebKitHostTest, HostileTextInAPatchStaysText) {
  const std::string hostile =
      "<script>alert(\"1\")</script><img src=x onerror=\"x()\"> & \xE2\x80\xA8";
  apply_tree(form_page("0:00", "", "first"));
  count_calls();
  apply_tree(form_page(hostile, hostile, "first"));
  EXPECT_EQ(calls(), "0 1");
  EXPECT_EQ(eval("document.getElementById('clock').textContent"), hostile);
  EXPECT_EQ(eval("document.getElementById('echo').textContent"), hostile);
  EXPECT_EQ(eval("document.getElementById('f').value"), hostile);
  EXPECT_EQ(eval("String(document.querySelectorAll('script, img').length)"),
            "2");  // the page's own
}

TEST_F(WebKitHostTest, APatchThePageCannotPlaceFallsBackToTheWholeRendering) {
  apply_tree(form_page("0:00", "", "first"));
  count_calls();
  // Something took the footer away: the patch names nothing, the whole rendering follows.
  eval("document.getElementById('clock').remove(); 'ok'");
  apply_tree(form_page("0:01", "", "first"));
  EXPECT_TRUE(run_until([&] { return calls() == "1 1"; })) << calls();
  EXPECT_EQ(eval("String(document.getElementById('clock') && "
                 "document.getElementById('clock').textContent)"),
            "0:01");
  // An element of another tag in its place is refused just the same.
  eval("document.getElementById('clock').outerHTML = '<p id=\"clock\">x</p>'; 'ok'");
  apply_tree(form_page("0:02", "", "first"));
  EXPECT_TRUE(run_until([&] { return calls() == "2 2"; })) << calls();
  EXPECT_EQ(eval("document.getElementById('clock').localName + ' ' + "
                 "document.getElementById('clock').textContent"),
            "footer 0:02");
  // Patches go on top of the rendering they were made against only: made against a rendering the
  // page never got, the whole rendering goes instead.
  gtk_widget_hide(window_);
  host_->push({Markup(form_page("0:03", "", "first")),
               4,
               3,
               {diff::Patch{{"i:clock"}, "footer", "<footer id=\"clock\">0:03</footer>"}}});
  host_->push({Markup(form_page("0:04", "", "first")),
               5,
               4,
               {diff::Patch{{"i:clock"}, "footer", "<footer id=\"clock\">0:04</footer>"}}});
  gtk_widget_show(window_);
  EXPECT_TRUE(run_until([&] { return host_->applied_sequence() == 5; }));
  EXPECT_EQ(calls(), "3 2");
  EXPECT_EQ(eval("document.getElementById('clock').textContent"), "0:04");
}

}  // namespace
}  // namespace kq_web::web_host
