/*
 * Builds pairs of node trees that differ in a known way and checks what patches() returns for
 * them: a list of patches, each with a path, a tag and markup, or nullopt when the whole rendering
 * has to go. The table test derives both trees from a Page through build(), so a case states just
 * its change and the elements it expects patched. The second test builds its trees by hand to look
 * at a patch's html, the spelling of path steps and the treatment of the root.
 */
#include <gtest/gtest.h>
#include <kq_web/diff.h>

#include <functional>

namespace kq_web::diff {
namespace {

using html::Element;
using html::NodePtr;

// What a test page may vary between two renderings.
struct Page {
  std::string clock = "0:00";
  std::string row_text = "PRJ-1 first";
  std::string root_class = "flex";
  std::string list_id = "list";
  std::vector<std::string> keys = {"PRJ-1", "PRJ-2", "PRJ-3"};
  std::string heading = "Today";
  bool wrap_rows_in_fragment = false;
  // The heading, the list and the footer inside a <main> without a name, as a page layout has.
  bool wrap_in_main = false;
};

// A row keyed PRJ-1 shows row_text and any other row shows its own key, so a change of row_text
// touches no other row. The h1 has neither id nor key, while the section and the footer have ids;
// the expected paths in the table rest on that difference.
NodePtr build(const Page& p) {
  std::vector<NodePtr> rows;
  for (const std::string& key : p.keys) {
    rows.push_back(Element("div")
                       .key(key)
                       .child(Element("span").text(key == "PRJ-1" ? p.row_text : key).build())
                       .build());
  }
  // Null means the rows go into the section directly; the branch below tests the pointer, not the
  // flag.
  NodePtr list_children = p.wrap_rows_in_fragment ? html::fragment(rows) : nullptr;
  Element list("section");
  list.attr("id", p.list_id);
  if (list_children) {
    list.child(list_children);
  } else {
    list.children(rows);
  }
  std::vector<NodePtr> parts = {
      Element("h1").text(p.heading).build(), list.build(),
      Element("footer").attr("id", "foot").child(Element("span").text(p.clock).build()).build()};
  if (p.wrap_in_main) parts = {Element("main").children(parts).build()};
  return Element("div").attr("class", p.root_class).children(parts).build();
}

// A step is "i:" with an id or "k:" with a key. An id starts the path without a step for what lies
// above it, so the first row is {"i:list", "k:PRJ-1"} and its inner span, having no name, is
// covered by the row's patch.
TEST(Diff, ChangesBecomePatchesOfTheirNearestNameableElement) {
  struct Case {
    const char* name;
    std::function<void(Page&)> change;
    // nullopt: the whole rendering; otherwise the paths and tags patched.
    std::optional<std::vector<std::pair<std::vector<std::string>, std::string>>> expected;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Page&) {}, std::vector<std::pair<std::vector<std::string>, std::string>>{}},
      {"a text in an element with an id",
       [](Page& p) { p.clock = "0:01"; },
       {{{{"i:foot"}, "footer"}}}},
      {"a text in a keyed row",
       [](Page& p) { p.row_text = "PRJ-1 renamed"; },
       {{{{"i:list", "k:PRJ-1"}, "div"}}}},
      {"two places at once",
       [](Page& p) {
         // The clock is set first, yet the row's patch is expected first: patches come in document
         // order.
         p.clock = "0:01";
         p.row_text = "x";
       },
       {{{{"i:list", "k:PRJ-1"}, "div"}, {{"i:foot"}, "footer"}}}},
      {"rows reordered: the list",
       [](Page& p) {
         // The same three keys in another order: no row changed its content, but a row patch
         // cannot move a row, so the parent is patched.
         p.keys = {"PRJ-2", "PRJ-1", "PRJ-3"};
       },
       {{{{"i:list"}, "section"}}}},
      {"a row added: the list",
       [](Page& p) { p.keys.push_back("PRJ-4"); },
       {{{{"i:list"}, "section"}}}},
      {"rows spread from a fragment are the same rows",
       [](Page& p) {
         // The old tree holds the rows directly and the new one holds them in a fragment; one row
         // patch shows that the fragment itself counts as no change.
         p.wrap_rows_in_fragment = true;
         p.row_text = "y";
       },
       {{{{"i:list", "k:PRJ-1"}, "div"}}}},
      {"a text of the root's own child without a name", [](Page& p) { p.heading = "Week"; },
       std::nullopt},
      {"under an unnamed wrapper: the elements with an id",
       [](Page& p) {
         // The loop copies this flag to the old page too, so both trees have the wrapper and the
         // clock and row texts are what differs.
         p.wrap_in_main = true;
         p.clock = "0:01";
         p.row_text = "x";
       },
       {{{{"i:list", "k:PRJ-1"}, "div"}, {{"i:foot"}, "footer"}}}},
      {"under an unnamed wrapper, a change beside them",
       [](Page& p) {
         // The h1 and the main around it have no name, so the change climbs to the root. That
         // gives nullopt for the whole result, although the footer alone could have been patched.
         p.wrap_in_main = true;
         p.clock = "0:01";
         p.heading = "Week";
       },
       std::nullopt},
      {"an attribute of the root", [](Page& p) { p.root_class = "grid"; }, std::nullopt},
      {"an id that changed names nothing", [](Page& p) { p.list_id = "other"; }, std::nullopt},
      {"duplicate keys name nothing",
       [](Page& p) {
         // Both rows have the key PRJ-1 and so both show "z". A step "k:PRJ-1" would fit either,
         // hence one patch of the section.
         p.keys = {"PRJ-1", "PRJ-1"};
         p.row_text = "z";
       },
       {{{{"i:list"}, "section"}}}},
  };
  for (const Case& c : cases) {
    Page before;
    // This matches the case by its name, so the two strings must change together; otherwise the
    // case would compare three distinct rows with two duplicates.
    if (std::string(c.name) == "duplicate keys name nothing") before.keys = {"PRJ-1", "PRJ-1"};
    Page after = before;
    c.change(after);
    // Without this the wrapped cases would also differ by the wrapper itself, not just by the
    // texts they are about.
    before.wrap_in_main = after.wrap_in_main;
    NodePtr a = build(before);
    NodePtr b = build(after);
    const std::optional<std::vector<Patch>> got = patches(*a, *b);
    // An empty list and nullopt are different answers: nothing to patch, against send everything.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    // Has to stop the test on a mismatch, as the loop below indexes both lists by the size of one.
    ASSERT_EQ(got->size(), c.expected->size()) << c.name;
    for (size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ((*got)[i].path, (*c.expected)[i].first) << c.name;
      EXPECT_EQ((*got)[i].tag, (*c.expected)[i].second) << c.name;
    }
  }
}

TEST(Diff, APatchCarriesTheElementsEscapedOuterHtmlAndSharedSubtreesCostNothing) {
  const std::string hostile = "<img src=x onerror=alert(1)> & \"q\"";
  // Both pages hold this very node, so the footer is the one place where they differ.
  NodePtr shared = Element("h1").text("Today").build();
  auto page = [&](std::string_view clock) {
    return Element("div")
        .child(shared)
        .child(Element("footer").attr("id", "foot").text(clock).build())
        .build();
  };
  // The old tree comes first and the new one second; the html expected below holds the second
  // page's text.
  const auto got = patches(*page("0:00"), *page(hostile));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].html,
            "<footer id=\"foot\">&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;</footer>");
  // A root with a key is named by it among the body's children; without one, by position.
  NodePtr keyed_before =
      Element("main").key("app").child(Element("p").key("x").text("1").build()).build();
  NodePtr keyed_after =
      Element("main").key("app").child(Element("p").key("x").text("2").build()).build();
  const auto keyed = patches(*keyed_before, *keyed_after);
  ASSERT_TRUE(keyed);
  ASSERT_EQ(keyed->size(), 1u);
  EXPECT_EQ((*keyed)[0].path, (std::vector<std::string>{"k:app", "k:x"}));
  // Steps carry keys as the markup writes them (see html_test), never raw bytes.
  const auto escaped = patches(
      *Element("main").key("a b").child(Element("p").key("a\rb").text("1").build()).build(),
      *Element("main").key("a b").child(Element("p").key("a\rb").text("2").build()).build());
  ASSERT_TRUE(escaped);
  ASSERT_EQ(escaped->size(), 1u);
  EXPECT_EQ((*escaped)[0].path, (std::vector<std::string>{"k:a%20b", "k:a%0Db"}));
  NodePtr plain_before = Element("main").child(Element("p").key("x").text("1").build()).build();
  NodePtr plain_after = Element("main").child(Element("p").key("x").text("2").build()).build();
  const auto plain = patches(*plain_before, *plain_after);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ((*plain)[0].path, (std::vector<std::string>{"r:", "k:x"}));
  // A root wrapped in a fragment (as a component's tree is) is the element inside.
  const auto wrapped = patches(*html::fragment({plain_before}), *html::fragment({plain_after}));
  ASSERT_TRUE(wrapped);
  // Compares whole patches, html included, so the fragment must leave no trace in the path either.
  EXPECT_EQ(*wrapped, *plain);
  // Another root element, or more than one: the whole rendering.
  EXPECT_FALSE(patches(*html::fragment({plain_before, plain_before}),
                       *html::fragment({plain_after, plain_before})));
  // The roots differ in tag, and a patch cannot turn one element into another.
  EXPECT_FALSE(patches(*Element("main").build(), *Element("div").build()));
}

}  // namespace
}  // namespace kq_web::diff
