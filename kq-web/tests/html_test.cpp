/*
 * Checks the node tree from building to markup: Element collects a tag, attributes, flags,
 * handlers and children, build() makes a node that trees may share, and to_html() writes it out.
 * Much of it concerns text, keys and names that could be read as markup, each with a treatment of
 * its own: text is escaped, keys are percent-encoded as well, and bad names are refused. The rest
 * holds same_markup(), size_hint() and the event names to what the serialiser writes.
 */
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_web/html.h>

namespace kq_web::html {
namespace {

// The second class value takes the place of the first, ahead of title, rather than going to the
// end. A flag that is true is written as a bare name, and one that is false leaves nothing behind.
TEST(Html, ElementsSerialiseAttributesInOrderWithKeyBindingsAndFlags) {
  NodePtr node = Element("button")
                     .key("PRJ-1")
                     .attr("class", "rounded px-2")
                     .attr("title", "Start")
                     .flag("disabled", true)
                     .flag("hidden", false)
                     .on(Event::Click, "r/PRJ-1/toggle")
                     .attr("class", "rounded")  // replaced in place
                     .text("Go")
                     .build();
  EXPECT_EQ(to_html(*node),
            "<button data-kq-key=\"PRJ-1\" class=\"rounded\" title=\"Start\" disabled "
            "data-kq-click=\"r/PRJ-1/toggle\">Go</button>");
  EXPECT_EQ(node->handler(Event::Click), "r/PRJ-1/toggle");
  EXPECT_EQ(node->handler(Event::Input), std::nullopt);
  EXPECT_EQ(node->key(), "PRJ-1");
}

// A false flag also removes one set earlier; it is not merely skipped.
TEST(Html, FlagsCanBeSwitchedOffAgain) {
  NodePtr node = Element("input").flag("checked", true).flag("checked", false).build();
  EXPECT_EQ(to_html(*node), "<input>");
}

TEST(Html, VoidElementsHaveNoEndTagAndFragmentsSerialiseInPlace) {
  // Null pointers and nothing() are accepted as children and write nothing, so a caller can pass
  // an optional part without testing it.
  NodePtr list = fragment({text("a"), nullptr, Element("br").build(), nothing(), text("b")});
  NodePtr node = Element("p").child(list).child(nullptr).child(nothing()).build();
  EXPECT_EQ(to_html(*node), "<p>a<br>b</p>");
  EXPECT_EQ(to_html(*nothing()), "");
  EXPECT_EQ(to_html(*Element("input").attr("value", "x").build()), "<input value=\"x\">");
}

// Text, attribute values and handler ids go through the same table, so quotes are expected escaped
// in plain text too.
TEST(Html, HostileTextNeverBecomesMarkup) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Invalid bytes are replaced without swallowing their neighbours: in "bad\xC3(\xFF" the C3 wants
  // a continuation byte and "(" is none, so C3 becomes U+FFFD, "(" stays, and FF becomes a second
  // U+FFFD. The NUL case gives its length because the string would otherwise end at the NUL.
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
      {"it's", "it&#39;s"},
      {"a & b &amp;", "a &amp; b &amp;amp;"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9para", "line&#x2028;sep&#x2029;para"},
      {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
      {"bad\xC3(\xFF", "bad\xEF\xBF\xBD(\xEF\xBF\xBD"},
      // Sequences cut short, of two and three bytes: one replacement each, never the raw bytes.
      {"a\xE2\x82z\xF0\x9F\x98", "a\xEF\xBF\xBDz\xEF\xBF\xBD"},
      {"ok \xEF\xBF\xBD \xC3\xA4 \xF0\x9F\x98\x80", "ok \xEF\xBF\xBD \xC3\xA4 \xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_html(*text(c.in)), c.out);
    EXPECT_EQ(to_html(*Element("b").attr("title", c.in).build()),
              "<b title=\"" + c.out + "\"></b>");
    EXPECT_EQ(to_html(*Element("b").on(Event::Input, c.in).build()),
              "<b data-kq-input=\"" + c.out + "\"></b>");
  }
}

TEST(Html, KeysAreWrittenSoThatTheParserKeepsThemAndNoTwoMeet) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Two encodings are at work. Bytes such as CR, space, "/" and "%" become a percent sign and two
  // hex digits, while quotes, angle brackets and "&" are written as HTML entities. In "%00/x#1"
  // the "%" becomes "%25", which gives "%2500%2Fx%231".
  const Case cases[] = {
      {"PRJ-1", "PRJ-1"},
      // The parser would make LF of CR and U+FFFD of NUL; each byte keeps a spelling of its own.
      {"a\rb", "a%0Db"},
      {"a\nb", "a%0Ab"},
      {std::string("a\0b", 3), "a%00b"},
      {"a\xEF\xBF\xBD"
       "b",
       "a%EF%BF%BDb"},
      {"a b\tc", "a%20b%09c"},
      // The escape character itself, so that "%00" as a key is not the NUL key.
      {"%00/x#1", "%2500%2Fx%231"},
      {"\"<&>'", "&quot;&lt;&amp;&gt;&#39;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    NodePtr node = Element("b").key(c.in).build();
    EXPECT_EQ(to_html(*node), "<b data-kq-key=\"" + c.out + "\"></b>");
    // The encoding belongs to the markup; the node itself still returns the raw key.
    EXPECT_EQ(node->key(), c.in);
  }
  // An empty key counts as no key, so no attribute is written.
  EXPECT_EQ(to_html(*Element("b").key("").build()), "<b></b>");
}

TEST(Html, NamesThatCouldBreakOutOfATagAreRefused) {
  // Has to exist before the element is built so that the refusals logged are counted.
  kq_log::Capture capture;
  NodePtr node = Element("div onclick=x")
                     .attr("title\" onclick=\"x", "v")
                     .attr("", "v")
                     .flag("a b", true)
                     .attr("aria-label", "ok")
                     .build();
  EXPECT_EQ(to_html(*node), "<div aria-label=\"ok\"></div>");
  // One event for each refused name: the tag, the attribute with a quote, the empty attribute name
  // and the flag with a space. The tag comes out as a plain div, the other three are dropped, and
  // aria-label logs nothing.
  EXPECT_EQ(capture.events().size(), 4u);
}

TEST(Html, SharedSubtreesAreReusedNotCopied) {
  NodePtr row = Element("li").text("row").build();
  NodePtr first = Element("ul").child(row).child(row).build();
  NodePtr second = Element("ul").child(row).build();
  // Compares addresses, since equal markup would not show whether the row had been copied.
  EXPECT_EQ(first->children()[0].get(), second->children()[0].get());
  EXPECT_EQ(to_html(*first), "<ul><li>row</li><li>row</li></ul>");
}

// Each case is checked against to_html() as well as its expected value, so same_markup() cannot
// drift from what the serialiser writes. A new kind of content in a node wants a case here.
TEST(Html, SameMarkupAgreesWithTheSerialisedMarkup) {
  // A row like the window's; every argument shows in the markup.
  struct Row {
    std::string key = "PRJ-1";
    std::string cls = "flex";
    std::string handler = "r/PRJ-1/toggle";
    Event event = Event::Click;
    bool disabled = false;
    std::string title = "first";
    bool wrap = false;  // the cells inside nested fragments
  };
  auto build = [](const Row& r) {
    std::vector<NodePtr> cells = {Element("span").text(r.title).build(), Element("br").build()};
    Element row("div");
    row.key(r.key).attr("class", r.cls).flag("disabled", r.disabled).on(r.event, r.handler);
    if (r.wrap) {
      // Nested fragments with an empty node between the cells must flatten to the same span and br
      // as the plain branch below.
      row.child(fragment({fragment({cells[0]}), nothing(), cells[1]}));
    } else {
      row.children(cells);
    }
    return row.build();
  };
  // Gives a row that differs from the base in just what the change sets.
  auto with = [&](auto change) {
    Row r;
    change(r);
    return build(r);
  };
  const NodePtr base = build(Row{});
  const NodePtr shared = Element("ul").child(base).build();
  struct Case {
    const char* name;
    NodePtr other;
    bool same;
  };
  const std::vector<Case> cases = {
      {"built anew", build(Row{}), true},
      {"the cells inside fragments", with([](Row& r) { r.wrap = true; }), true},
      {"the row inside fragments at the top", fragment({fragment({build(Row{})})}), true},
      {"a key", with([](Row& r) { r.key = "PRJ-2"; }), false},
      {"an attribute value", with([](Row& r) { r.cls = "grid"; }), false},
      {"a handler id", with([](Row& r) { r.handler = "r/PRJ-2/toggle"; }), false},
      {"the handler's event", with([](Row& r) { r.event = Event::Submit; }), false},
      {"a flag", with([](Row& r) { r.disabled = true; }), false},
      {"a text deep down", with([](Row& r) { r.title = "First"; }), false},
      {"a text inside fragments", with([](Row& r) {
         r.wrap = true;
         r.title = "x";
       }),
       false},
      {"another tag", Element("p").build(), false},
      {"a text for the element", text(to_html(*base)), false},
      {"a second element at the top", fragment({build(Row{}), build(Row{})}), false},
      {"nothing", nothing(), false},
  };
  for (const Case& c : cases) {
    // Asked both ways round, because a walk over two trees could overlook what just one side has
    // left over, such as a second element at the top.
    EXPECT_EQ(same_markup(*base, *c.other), c.same) << c.name;
    EXPECT_EQ(same_markup(*c.other, *base), c.same) << c.name;
    EXPECT_EQ(to_html(*base) == to_html(*c.other), c.same) << c.name;
  }
  // Attributes in another order, and a flag against an empty value, are other markup.
  EXPECT_FALSE(same_markup(*Element("a").attr("x", "1").attr("y", "2").build(),
                           *Element("a").attr("y", "2").attr("x", "1").build()));
  // A flag is written as checked and an empty value as checked="", so the two count as different
  // even though a browser treats them alike.
  EXPECT_FALSE(same_markup(*Element("input").flag("checked", true).build(),
                           *Element("input").attr("checked", "").build()));
  // Both lists hold the same base node, so this covers a comparison that meets one subtree on both
  // sides.
  EXPECT_TRUE(same_markup(*shared, *Element("ul").child(base).build()));
  EXPECT_TRUE(same_markup(*nothing(), *fragment({nothing(), fragment({})})));
}

// The hint equals the length exactly because nothing here needs escaping: the keys are digits and
// the texts plain. A character such as "&" grows to five bytes in the output, so an exact match
// could not be expected there.
TEST(Html, SizeHintCoversTheUnescapedMarkup) {
  std::vector<NodePtr> rows;
  for (int i = 0; i < 50; ++i) {
    rows.push_back(Element("div")
                       .key(std::to_string(i))
                       .attr("class", "flex items-center gap-2")
                       .flag("disabled", i % 2 == 0)
                       .on(Event::Click, "row/" + std::to_string(i))
                       .child(Element("span").text("Ticket " + std::to_string(i)).build())
                       .build());
  }
  NodePtr root = Element("main").children(rows).build();
  const std::string out = to_html(*root);
  EXPECT_EQ(root->size_hint(), out.size());
}

TEST(Html, EventNamesRoundTrip) {
  // Lists the events by hand, so a new one has to be added here to be covered.
  for (Event e : {Event::Click, Event::Input, Event::Change, Event::Submit}) {
    EXPECT_EQ(event_from_name(event_name(e)), e);
    EXPECT_EQ(event_attribute(e), "data-kq-" + std::string(event_name(e)));
  }
  // An unknown name gives nullopt rather than some default event.
  EXPECT_EQ(event_from_name("keydown"), std::nullopt);
}

}  // namespace
}  // namespace kq_web::html
