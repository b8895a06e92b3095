// Keyed children in the real web view: a patch names an element by its key, and the page finds
// it by the key attribute the markup gave it. Keys that differ only in bytes the HTML parser
// rewrites (CR becomes LF, NUL becomes U+FFFD) must still name different elements.
#include <gtest/gtest.h>
#include <kq_web/html.h>
#include <kq_web_testing/webkit_page.h>

#include <string>
#include <utility>
#include <vector>

namespace kq_web {
namespace {

using namespace std::string_literals;
using html::Element;

// A choice list as the booking form has one: options keyed by ticket keys.
html::NodePtr choices(const std::vector<std::pair<std::string, std::string>>& options) {
  Element select("select");
  select.attr("id", "target");
  for (const auto& [key, text] : options)
    select.child(Element("option").key(key).text(text).build());
  return Element("main").child(select.build()).build();
}

TEST(KeyedListInTheWebView, EachPatchLandsOnItsOwnItemWhenKeysDifferOnlyInRewrittenBytes) {
  webkit_page::WebKitPage page;
  ASSERT_EQ(page.problem(), "");
  const std::string cr = "a\rb";
  const std::string lf = "a\nb";
  const std::string nul = "a\0b"s;
  const std::string fffd =
      "a\xEF\xBF\xBD"
      "b";
  page.apply_tree(choices({{cr, "1"}, {lf, "2"}, {nul, "3"}, {fffd, "4"}}));
  const std::string texts = "[...document.querySelectorAll('option')].map((e) => e.text).join()";
  ASSERT_EQ(page.eval(texts), "1,2,3,4");
  page.eval(
      "window.kqCalls = {apply: 0, patch: 0}; const apply = kqApply, patch = kqPatch;"
      "kqApply = (h, s) => { ++kqCalls.apply; return apply(h, s); };"
      "kqPatch = (p, s, b) => { ++kqCalls.patch; return patch(p, s, b); }; 'ok'");
  const std::string calls = "kqCalls.apply + ' ' + kqCalls.patch";

  // The second of each pair changes, then the first: every change is a patch of its own item.
  page.apply_tree(choices({{cr, "1"}, {lf, "20"}, {nul, "3"}, {fffd, "40"}}));
  EXPECT_EQ(page.eval(texts), "1,20,3,40");
  page.apply_tree(choices({{cr, "10"}, {lf, "20"}, {nul, "30"}, {fffd, "40"}}));
  EXPECT_EQ(page.eval(texts), "10,20,30,40");
  EXPECT_EQ(page.eval(calls), "0 2");
}

}  // namespace
}  // namespace kq_web
