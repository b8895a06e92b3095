/*
 * Drives Fluent sources end to end: parse turns text into a resource, a Bundle takes that resource
 * over, and a message's pattern is formatted with a map of arguments. The table tests go through
 * render, which folds the outcome into one string, so that texts and failures can be compared in
 * the same way. Parse errors and refused resources are checked on the returned results instead,
 * because their exact wording and position count.
 */
#include <gtest/gtest.h>
#include <kq_i18n/fluent.h>

#include <string>

namespace kq_i18n::fluent {
namespace {

// Formats one message (or "id.attribute") of a single-resource bundle; "ERROR: ..." on failure.
std::string render(std::string_view source, std::string_view id, const ArgMap* args = nullptr,
                   std::string language = "en") {
  auto resource = parse(source);
  // Failures get a prefix per stage, so a mismatch shows how far the case came: parsing, adding,
  // finding the message or finding its pattern.
  if (!resource.ok()) return "PARSE: " + resource.error().display();
  Bundle bundle(std::move(language));
  auto added = bundle.add_resource(std::move(resource).value());
  if (!added.ok()) return "DUPLICATE: " + added.error();
  // Without a point this is npos, and substr(0, npos) yields the whole id; "a.title" splits into
  // "a" and "title".
  const size_t point = id.find('.');
  const Message* message = bundle.message(id.substr(0, point));
  if (message == nullptr) return "ABSENT";
  // The pattern points into the message obtained from the bundle, so it may be used only while the
  // local bundle lives. A message with attributes alone has no value and gives null here.
  const Pattern* pattern = point == std::string_view::npos
                               ? (message->value ? &*message->value : nullptr)
                               : message->attribute(id.substr(point + 1));
  if (pattern == nullptr) return "NO VALUE";
  auto text = bundle.format(*pattern, args);
  return text.ok() ? text.value() : "ERROR: " + text.error().message;
}

TEST(Fluent, FormatsPatternsLikeTheReference) {
  // Seven digits in "n" would reveal any grouping of thousands.
  const ArgMap args{{"name", std::string("Ada")}, {"n", uint64_t{1234567}}, {"zero", uint64_t{0}}};
  struct Case {
    const char* source;
    const char* id;
    const char* expected;
  };
  // Worked example for the indent: in "one", four blanks and "two", six blanks and "three", the
  // continuation lines share four blanks. Those are removed, so "three" keeps two. Text beside the
  // "=" does not count towards the common indent, but the first line of a block below it does:
  // with six and then four blanks, "deep" keeps two.
  const Case cases[] = {
      {"a = Hello\n", "a", "Hello"},
      {"a = Hello   \n", "a", "Hello"},
      {"a =    padded start\n", "a", "padded start"},
      {"a = Hi { $name }!\n", "a", "Hi Ada!"},
      {"a = {$name}{ $name }\n", "a", "AdaAda"},
      {"a = {\n  $name\n  }\n", "a", "Ada"},
      // Numbers: plain digits, no grouping.
      {"a = { $n } and { $zero }\n", "a", "1234567 and 0"},
      // Multi-line: the common indent goes, deeper indents and blank lines stay.
      {"a = one\n    two\n      three\n", "a", "one\ntwo\n  three"},
      {"a =\n    block\n    text\n", "a", "block\ntext"},
      {"a =\n      deep\n    shallow\n", "a", "  deep\nshallow"},
      {"a = one\n\n\n    two\n", "a", "one\n\n\ntwo"},
      {"a = one\n  \n    two\n", "a", "one\n\ntwo"},
      {"a = x\n{ $name }\n", "a", "x\nAda"},
      // Line-end kinds and trailing blank lines.
      {"a = one\r\n    two\r\n\r\nb = B\r\n", "a", "one\ntwo"},
      {"a = last line without end", "a", "last line without end"},
      // Text that only special at a line start is ordinary inside a line.
      {"a = [x] *y* .z $ # ok\n", "a", "[x] *y* .z $ # ok"},
      {"a = Token from ${ $name }\n", "a", "Token from $Ada"},
      // Comments of every level, attached or standalone.
      {"# c\n## group\n### resource\n#\na = A\n# trailing", "a", "A"},
      // Attributes, with and without a value.
      {"a = Value\n    .placeholder = Hint { $name }\n", "a.placeholder", "Hint Ada"},
      {"a =\n    .title = Only attr\n", "a.title", "Only attr"},
      {"a =\n    .title = Only attr\n", "a", "NO VALUE"},
      {"a = V\n    .title = T\n", "a.other", "NO VALUE"},
      {"a = V\n", "b", "ABSENT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(c.source, c.id, &args), c.expected) << c.source;
  }
}

TEST(Fluent, SelectsByPluralCategoryAndNumericKey) {
  // All three messages select on the same argument. In "b" a count of 1 fits both [one] and [1],
  // and the order of the variants decides. In "c" the default stands first and the keys are
  // compared as numbers, so 0 finds [-0].
  const char* source =
      "a = { $count ->\n"
      "    [0] no tickets\n"
      "    [one] one ticket\n"
      "   *[other] { $count } tickets\n"
      "}\n"
      "b =\n"
      "    { $count ->\n"
      "        [one] first\n"
      "        [1] never reached: a category listed earlier wins\n"
      "       *[other] rest\n"
      "    }\n"
      "c = { $count ->\n"
      "   *[1.0] one point zero\n"
      "    [-0] minus zero\n"
      "    [few] few\n"
      "}\n";
  struct Case {
    const char* id;
    // Held per case because an empty map is a case too: the selector itself is then unknown and
    // formatting fails instead of taking the default.
    ArgMap args;
    const char* language;
    const char* expected;
  };
  const Case cases[] = {
      {"a", {{"count", uint64_t{0}}}, "en", "no tickets"},
      {"a", {{"count", uint64_t{1}}}, "en", "one ticket"},
      {"a", {{"count", uint64_t{1}}}, "de", "one ticket"},
      {"a", {{"count", uint64_t{2}}}, "de", "2 tickets"},
      {"a", {{"count", uint64_t{21}}}, "en", "21 tickets"},
      // A text selects the variant whose category is that very text, else the default.
      {"a", {{"count", std::string("one")}}, "en", "one ticket"},
      {"a", {{"count", std::string("1")}}, "en", "1 tickets"},
      {"a", {}, "en", "ERROR: unknown variable: $count"},
      {"b", {{"count", uint64_t{1}}}, "en", "first"},
      {"b", {{"count", uint64_t{7}}}, "de", "rest"},
      {"c", {{"count", uint64_t{1}}}, "en", "one point zero"},
      {"c", {{"count", uint64_t{0}}}, "en", "minus zero"},
      // No "few" in English: the default, wherever it stands.
      {"c", {{"count", uint64_t{3}}}, "en", "one point zero"},
      // Languages without rules here know only "other".
      {"a", {{"count", uint64_t{1}}}, "fr", "1 tickets"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(source, c.id, &c.args, c.language), c.expected) << c.id;
  }
}

TEST(Fluent, MissingArgumentsAreErrors) {
  const ArgMap only_a{{"a", std::string("A")}};
  // The first placeable resolves, yet the result is the error alone, without the partial text "A
  // ".
  EXPECT_EQ(render("m = { $a } { $b }\n", "m", &only_a), "ERROR: unknown variable: $b");
  // A null map behaves like one that lacks the variable; only a pattern that refers to a variable
  // needs arguments.
  EXPECT_EQ(render("m = { $a }\n", "m", nullptr), "ERROR: unknown variable: $a");
  EXPECT_EQ(render("m = plain\n", "m", nullptr), "plain");
  // A select whose variant references a missing argument fails only when that variant is chosen.
  const char* select = "m = { $n ->\n [one] { $x }\n *[other] many\n}\n";
  // 2 takes the default and does not touch $x, while 1 takes [one] and fails there.
  const ArgMap two{{"n", uint64_t{2}}};
  const ArgMap one{{"n", uint64_t{1}}};
  EXPECT_EQ(render(select, "m", &two), "many");
  EXPECT_EQ(render(select, "m", &one), "ERROR: unknown variable: $x");
}

TEST(Fluent, RejectsSyntaxOutsideTheSubset) {
  struct Case {
    const char* source;
    const char* error;
  };
  const Case cases[] = {
      {"-term = T\n", "terms are not supported at line 1 column 1"},
      {"a = { -term }\n", "terms and number literals are not supported at line 1 column 7"},
      {"a = { other }\n", "message references and functions are not supported at line 1 column 7"},
      {"a = { NUMBER($n) }\n",
       "message references and functions are not supported at line 1 column 7"},
      {"a = { \"literal\" }\n", "string literals are not supported at line 1 column 7"},
      {"a = { 5 }\n", "terms and number literals are not supported at line 1 column 7"},
      {"a = { { $x } }\n", "nested placeables are not supported at line 1 column 7"},
      {"a = b }\n", "unbalanced closing brace at line 1 column 7"},
      {"a = { $x\n", "expected \"}\" at line 2 column 1"},
      {"a = { $x -> \n  [one] 1\n}\n",
       "a select expression needs a default variant at line 3 column 1"},
      {"a = { $x ->\n *[one] 1\n *[other] 2\n}\n",
       "a select expression may have only one default variant at line 3 column 2"},
      {"a = { $x ->\n}\n", "a select expression needs variants at line 2 column 1"},
      {"a = { $x ->\n [male] 1\n *[other] 2\n}\n",
       "variant key \"male\" is neither a number nor a plural category at line 2 column 7"},
      {"a = { $x ->\n *[1.] 1\n}\n", "expected a digit at line 2 column 6"},
      {"a =\n", "message \"a\" has no value at line 1 column 4"},
      {"a\n", "expected \"=\" at line 1 column 2"},
      {"  a = indented\n", "expected a message, a comment or a blank line at line 1 column 1"},
      {"a = A\n    [x] not a continuation\n",
       "expected a message, a comment or a blank line at line 2 column 1"},
      {"#no blank\n", "expected a blank after the comment's number signs at line 1 column 2"},
      {"#### four\n", "expected a blank after the comment's number signs at line 1 column 4"},
      {"a = A\n    .attr =\n", "attribute \"attr\" has no value at line 2 column 12"},
      {"1a = x\n", "expected a message, a comment or a blank line at line 1 column 1"},
      {"a = one\rtwo\n", "carriage return without a line feed at line 1 column 8"},
      {"a = \xff\n", "the resource is not valid UTF-8 at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto result = parse(c.source);
    // Ends the test at a source that parses, since there would be no error to read in the next
    // line.
    ASSERT_FALSE(result.ok()) << c.source;
    EXPECT_EQ(result.error().display(), c.error) << c.source;
  }
}

TEST(Fluent, BundleRefusesDuplicateIdsAndKeepsOrder) {
  Bundle bundle("en");
  ASSERT_TRUE(bundle.add_resource(parse("b = B\na = A\n").value()).ok());
  // The new id "c" comes before the clashing "a", so adding messages one by one until the clash
  // would leave "c" behind.
  auto again = bundle.add_resource(parse("c = C\na = other\n").value());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "a");
  EXPECT_EQ(bundle.message("c"), nullptr) << "a refused resource adds nothing";
  // Parsing accepts a repeated id within one resource; it is add_resource that refuses it, naming
  // the bare id.
  auto within = bundle.add_resource(parse("d = D\nd = D2\n").value());
  ASSERT_FALSE(within.ok());
  EXPECT_EQ(within.error(), "d");
  // Insertion order, not alphabetical order. The list also shows that neither refused resource
  // left an id behind.
  EXPECT_EQ(bundle.ids(), (std::vector<std::string>{"b", "a"}));
}

TEST(Fluent, ListsVariablesOnce) {
  auto resource = parse("a = { $x } { $n ->\n [one] { $y }\n *[other] { $x }\n} { $z }\n").value();
  // Order of first appearance: the selector $n comes before the variables of its variants, and the
  // second $x, inside [other], is not listed again.
  EXPECT_EQ(variables(*resource.messages[0].value), (std::vector<std::string>{"x", "n", "y", "z"}));
}

}  // namespace
}  // namespace kq_i18n::fluent
