/*
 * Checks the JSON decoder and encoder on small types made for the purpose. Each type is described
 * by a Wire specialisation holding a table of fields, enum values or tagged cases, and decode,
 * encode and encode_indented are driven by those tables. The tests cover records, syntax errors,
 * nesting, strings, enumerations, tagged unions, merged records and the two output forms. The
 * failure helper turns a result into one string, so that message, line and column are compared
 * together.
 */
#include <gtest/gtest.h>
#include <kq_core/wire.h>

#include <string>
#include <variant>

namespace wire_test {

struct Inner {
  int64_t n = 0;
  bool operator==(const Inner&) const = default;
};

// Brings the field rules together in one record: required, optional, defaulted, nested and
// unsigned. The flag defaults to true, so a missing key can be told from a value that was merely
// zeroed.
struct Sample {
  std::string name;
  std::optional<int64_t> count;
  bool flag = true;
  std::vector<Inner> items;
  uint64_t big = 0;
  bool operator==(const Sample&) const = default;
};

enum class Colour { Red, Green, Blue };
// Other has no text of its own in the table below; it is what unlisted texts become.
enum class Mood { Happy, Sad, Other };

struct Plain {};
struct WithField {
  int64_t size = 0;
  bool operator==(const WithField&) const = default;
};
// Stands for a tag that Open does not list. It has no members, so the tag text itself is not kept.
struct Unknown {};
inline bool operator==(const Plain&, const Plain&) {
  return true;
}
inline bool operator==(const Unknown&, const Unknown&) {
  return true;
}

// A type of its own rather than an alias, so that it can have its own Wire specialisation. The
// inherited constructors allow Shape{WithField{4}}.
struct Shape : std::variant<Plain, WithField> {
  using variant::variant;
};
struct Open : std::variant<Plain, Unknown> {
  using variant::variant;
};

// Every key defaulted, as in a settings file.
struct Prefs {
  std::string url = "https://example.com";
  uint32_t poll = 30;
  Colour colour = Colour::Green;
  bool flag = false;
  bool operator==(const Prefs&) const = default;
};

struct Data {
  std::string title;
  std::vector<std::string> labels;
  bool operator==(const Data&) const = default;
};
// The members of data appear in JSON beside id, not inside an object named data.
struct Merged {
  int64_t id = 0;
  Data data;
  bool operator==(const Merged&) const = default;
};

}  // namespace wire_test

namespace kq_core::wire {
using namespace wire_test;

template <>
struct Wire<Inner> {
  // Ends the message when the JSON value has the wrong type, as in "expected struct Sample".
  static constexpr std::string_view expected = "struct Inner";
  static constexpr auto fields = std::tuple{required("n", &Inner::n)};
};
template <>
struct Wire<Sample> {
  static constexpr std::string_view expected = "struct Sample";
  // The order of this table matters: it is the order of the array form and of the output, and it
  // decides which of several missing fields is reported. An empty object lacks name and big, and
  // name is named.
  static constexpr auto fields =
      std::tuple{required("name", &Sample::name), optional("count", &Sample::count),
                 defaulted("flag", &Sample::flag), defaulted("items", &Sample::items),
                 required("big", &Sample::big)};
};
template <>
struct Wire<Colour> {
  // There is no catch_all here, so an unlisted text is an error that lists these values in this
  // order.
  static constexpr std::array values = {EnumValue<Colour>{"red", Colour::Red},
                                        EnumValue<Colour>{"green", Colour::Green},
                                        EnumValue<Colour>{"blue", Colour::Blue}};
};
template <>
struct Wire<Mood> {
  static constexpr std::array values = {EnumValue<Mood>{"happy", Mood::Happy},
                                        EnumValue<Mood>{"sad", Mood::Sad}};
  // Used for strings that are not in the table; other JSON types still fail.
  static constexpr Mood catch_all = Mood::Other;
};
template <>
struct Wire<WithField> {
  static constexpr std::string_view expected = "struct variant Shape::WithField";
  static constexpr auto fields = std::tuple{required("size", &WithField::size)};
};
template <>
struct Wire<Shape> {
  static constexpr std::string_view expected = "internally tagged enum Shape";
  static constexpr std::string_view tag_key = "type";
  // A case without fields, such as Plain, needs only its tag; a case with fields follows its own
  // Wire table.
  static constexpr auto cases =
      std::tuple{variant_case<Plain>("plain"), variant_case<WithField>("with_field")};
};
template <>
struct Wire<Open> {
  static constexpr std::string_view expected = "internally tagged enum Open";
  static constexpr std::string_view tag_key = "kind";
  static constexpr auto cases = std::tuple{variant_case<Plain>("plain")};
  using catch_all = Unknown;
};
template <>
struct Wire<Prefs> {
  static constexpr std::string_view expected = "struct Prefs";
  static constexpr auto fields =
      std::tuple{defaulted("url", &Prefs::url), defaulted("poll", &Prefs::poll),
                 defaulted("colour", &Prefs::colour), defaulted("flag", &Prefs::flag)};
};
template <>
struct Wire<Data> {
  static constexpr std::string_view expected = "struct Data";
  static constexpr auto fields =
      std::tuple{required("title", &Data::title), defaulted("labels", &Data::labels)};
};
template <>
struct Wire<Merged> {
  static constexpr std::string_view expected = "struct Merged";
  // Lists only the record's own keys; those of data come from the table of Data through flattened.
  static constexpr auto fields = std::tuple{required("id", &Merged::id)};
  static constexpr auto flattened = flatten(&Merged::data);
};

}  // namespace kq_core::wire

namespace kq_core::wire {
namespace {

using namespace wire_test;

template <class T>
std::string failure(std::string_view doc) {
  // Success gives "(read)", so a document that is wrongly accepted shows up as a plain text
  // mismatch.
  auto r = decode<T>(doc);
  if (r.ok()) return "(read)";
  return r.error().display();
}

TEST(WireRecord, ReadsKeysInAnyOrderWithDefaults) {
  // The absent count, flag and items take nullopt, true and an empty list; the key other is
  // skipped with its nested value.
  const auto r = decode<Sample>(R"( {"big": 7, "name": "x", "other": [1, {"a": null}]} )");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (Sample{"x", std::nullopt, true, {}, 7}));
  const auto full =
      decode<Sample>(R"({"name":"y","count":-3,"flag":false,"items":[{"n":1},{"n":2}],"big":1})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(*full, (Sample{"y", -3, false, {{1}, {2}}, 1}));
}

TEST(WireRecord, FailuresNameKeyAndPosition) {
  struct Case {
    const char* doc;
    const char* display;
  };
  // Columns start at 1 and usually name the last byte read. For {} the missing name is noticed at
  // the closing brace, column 2; null in {"name":null is complete at column 12. A duplicate is
  // reported at the colon after the second key, before its value is looked at. A nested record
  // reports at its own brace. Integers too large for 64 bits are quoted digit by digit, while 1e3
  // counts as floating point, even though its value is whole.
  const Case cases[] = {
      {R"({})", "missing field `name` at line 1 column 2"},
      {R"({"big":1})", "missing field `name` at line 1 column 9"},
      {R"({"name":"a"})", "missing field `big` at line 1 column 12"},
      {R"({"name":"a","count":null,"count":1,"big":1})",
       "duplicate field `count` at line 1 column 33"},
      {R"({"name":null,"big":1})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"a","flag":null,"big":1})",
       "invalid type: null, expected a boolean at line 1 column 23"},
      {R"({"name":"a","items":null,"big":1})",
       "invalid type: null, expected a sequence at line 1 column 24"},
      {R"({"name":"a","big":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"name":"a","big":1.0})",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 21"},
      {R"({"name":"a","big":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 38"},
      {R"({"name":"a","count":-9223372036854775809,"big":1})",
       "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 40"},
      {R"({"name":"a","count":123456789012345678901234567890,"big":1})",
       "invalid value: integer `123456789012345678901234567890`, expected i64 at line 1 column 50"},
      {R"({"name":"a","big":1e3})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 21"},
      {R"({"name":"a","count":9223372036854775808,"big":1})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39"},
      {R"({"name":"a","count":"5","big":1})",
       "invalid type: string \"5\", expected i64 at line 1 column 23"},
      {R"({"name":"a","count":true,"big":1})",
       "invalid type: boolean `true`, expected i64 at line 1 column 24"},
      {R"({"name":"a","items":[{"m":1}],"big":1})", "missing field `n` at line 1 column 28"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
      {R"(5)", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {"{\"name\":\"a\",\n\"big\":1}\n x", "trailing characters at line 3 column 2"},
      {"{\"name\":\"a\",\n\n  \"bog\":1}", "missing field `big` at line 3 column 10"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure<Sample>(c.doc), c.display) << c.doc;
}

TEST(WireRecord, UnknownKeysSkipAnyWellFormedValue) {
  // Numbers of unknown keys are only checked for their syntax: none of these fits a field.
  const auto r = decode<Sample>(
      R"({"x":1e999,"y":-1e999,"z":123456789012345678901234567890,"w":[1E+400,{"v":-0.0}],)"
      R"("name":"a","big":-0})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (Sample{"a", std::nullopt, true, {}, 0}));
  // Skipping does not excuse bad syntax: after the e a digit is needed, and the comma at column 8
  // is found.
  EXPECT_EQ(failure<Sample>(R"({"x":1e,"name":"a","big":1})"), "invalid number at line 1 column 8");
}

TEST(WireRecord, ArrayFormTakesValuesInDeclarationOrder) {
  // Position replaces the key here, so an optional value in the middle needs an explicit null.
  const auto r = decode<Sample>(R"(["a", null, false, [], 3])");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (Sample{"a", std::nullopt, false, {}, 3}));
  // Only two elements are given, yet the message says 4: flag and items, at indexes 2 and 3, take
  // their defaults, and big at index 4 is the first that cannot.
  EXPECT_EQ(failure<Sample>(R"(["a", 1])"),
            "invalid length 4, expected struct Sample with 5 elements at line 1 column 8");
  EXPECT_EQ(failure<Sample>(R"(["a", 1, true, [], 3, 4])"),
            "trailing characters at line 1 column 22");
}

TEST(WireSyntax, MalformedDocumentsFailWithTheirCause) {
  struct Case {
    std::string doc;
    const char* display;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {R"({"name":"abc)", "EOF while parsing a string at line 1 column 12"},
      {R"({"name":"a\qb","big":1})", "invalid escape at line 1 column 12"},
      {R"({"name":"a\u12G4","big":1})", "invalid escape at line 1 column 15"},
      {R"({"name":"\ud800","big":1})", "lone leading surrogate in hex escape at line 1 column 15"},
      {R"({"name":"\ud800\u0041","big":1})",
       "lone leading surrogate in hex escape at line 1 column 21"},
      {R"({"name":"\udc00","big":1})", "lone trailing surrogate in hex escape at line 1 column 15"},
      {"{\"name\":\"a\tb\",\"big\":1}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"name\":\"a\xff\",\"big\":1}", "invalid unicode code point at line 1 column 11"},
      {"{\"name\":\"a\xc3\",\"big\":1}", "invalid unicode code point at line 1 column 12"},
      {"{\"name\":\"\xed\xa0\x80\",\"big\":1}", "invalid unicode code point at line 1 column 11"},
      {R"({"name":"a","big":01})", "invalid number at line 1 column 20"},
      {R"({"name":"a","big":-})", "invalid number at line 1 column 20"},
      {R"({"name":"a","big":1.})", "invalid number at line 1 column 21"},
      {R"({"name":"a","big":1e})", "invalid number at line 1 column 21"},
      {R"({"name":"a","count":1e999,"big":1})", "number out of range at line 1 column 25"},
      {R"({"name":"a","count":)" + std::string(400, '9') + "}",
       "number out of range at line 1 column 420"},
      {R"({"name":"a","big":1,})", "trailing comma at line 1 column 21"},
      {R"({"name":"a","items":[{"n":1},],"big":1})", "trailing comma at line 1 column 30"},
      {R"({"name":"a","x":[1,],"big":1})", "trailing comma at line 1 column 20"},
      {R"({"name":"a" "big":1})", "expected `,` or `}` at line 1 column 13"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({name:"a"})", "key must be a string at line 1 column 2"},
      {R"({"name":"a","x":[1 2]})", "expected `,` or `]` at line 1 column 20"},
      {R"({"name":"a","x":tru})", "expected ident at line 1 column 20"},
      {R"({"name":"a","x":nul)", "EOF while parsing a value at line 1 column 19"},
      {R"({"name":"a","x":[1)", "EOF while parsing a list at line 1 column 18"},
      {R"({"name":"a","x":{"y":1)", "EOF while parsing an object at line 1 column 22"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"name":"a","x":})", "expected value at line 1 column 17"},
      {R"({"name":"a","big":1}})", "trailing characters at line 1 column 21"},
      {R"({"name":"a","big":1} {})", "trailing characters at line 1 column 22"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure<Sample>(c.doc), c.display) << c.doc;
}

TEST(WireSyntax, NestingIsLimitedTo127Levels) {
  // The outer object is level 1, hence depth - 1 arrays inside it.
  auto nested = [](int depth) {
    return "{\"name\":\"a\",\"big\":1,\"x\":" + std::string(static_cast<size_t>(depth - 1), '[') +
           std::string(static_cast<size_t>(depth - 1), ']') + "}";
  };
  EXPECT_TRUE(decode<Sample>(nested(127)).ok());
  // The text before the arrays is 24 bytes long, and the 127th bracket opens level 128, so the
  // error stands at column 24 + 127 = 151.
  EXPECT_EQ(failure<Sample>(nested(128)), "recursion limit exceeded at line 1 column 151");
  // Far beyond the limit: fails cleanly, without deep recursion.
  const std::string deep = "{\"x\":" + std::string(1'000'000, '[');
  EXPECT_EQ(decode<Sample>(deep).error().message, "recursion limit exceeded");
  // Objects are tried separately from arrays, as both kinds of nesting must count towards the
  // limit.
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 100'000; ++i) s += "{\"a\":";
    return s;
  }();
  EXPECT_EQ(decode<Sample>(deep_objects).error().message, "recursion limit exceeded");
}

TEST(WireStrings, EscapesAndUnicodeAreDecoded) {
  const auto r =
      decode<Sample>(R"({"name":"q\" b\\ s\/ \b\f\n\r\t \u00e9 \ud83d\ude00 ü","big":0})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->name, "q\" b\\ s/ \b\f\n\r\t \xc3\xa9 \xf0\x9f\x98\x80 \xc3\xbc");
  // Keys are compared after unescaping.
  const auto k = decode<Sample>(R"({"n\u0061me":"z","big":0})");
  ASSERT_TRUE(k.ok()) << k.error();
  EXPECT_EQ(k->name, "z");
}

TEST(WireEnum, ClosedEnumerationsListTheAcceptedValues) {
  EXPECT_EQ(*decode<Colour>(R"("green")"), Colour::Green);
  // Matching is case-sensitive, and the column is that of the closing quote.
  EXPECT_EQ(failure<Colour>(R"("Green")"),
            "unknown variant `Green`, expected one of `red`, `green`, `blue` at line 1 column 7");
  EXPECT_EQ(failure<Colour>("null"), "expected value at line 1 column 1");
  EXPECT_EQ(failure<Colour>(" 3"), "expected value at line 1 column 2");
  EXPECT_EQ(*decode<Mood>(R"("grumpy")"), Mood::Other);
  EXPECT_EQ(*decode<Mood>(R"("sad")"), Mood::Sad);
  EXPECT_EQ(failure<Mood>("true"), "expected value at line 1 column 1");
  EXPECT_EQ(encode(Colour::Blue), R"("blue")");
}

// Since the tag may come last, members before it cannot be judged when they are met. Type errors,
// missing and duplicate members of a case are therefore reported at the closing brace, such as
// column 32 for the size 1.5. Syntax errors and a bad or repeated tag are reported on the spot.
TEST(WireUnion, TagMayStandAnywhereAndCasesFollowRecordRules) {
  struct Case {
    const char* doc;
    // Holds either the expected value or the expected error text, and the loop below picks its
    // checks accordingly.
    std::variant<Shape, const char*> expected;
  };
  const Case cases[] = {
      {R"({"type":"plain"})", Shape{Plain{}}},
      {R"({"size":4,"type":"with_field"})", Shape{WithField{4}}},
      {R"({"type":"plain","size":"ignored","x":[1]})", Shape{Plain{}}},
      {R"({"type":"with_field","size":4,"other":{}})", Shape{WithField{4}}},
      {R"({"size":4})", "missing field `type` at line 1 column 10"},
      {R"({"type":"with_field"})", "missing field `size` at line 1 column 21"},
      {R"({"type":"plain","type":"plain"})", "duplicate field `type` at line 1 column 23"},
      {R"({"type":"with_field","size":1,"size":2})", "duplicate field `size` at line 1 column 39"},
      {R"({"type":"Plain"})",
       "unknown variant `Plain`, expected `plain` or `with_field` at line 1 column 15"},
      {R"({"type":1})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"size":1.5,"type":"with_field"})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 32"},
      {R"({"size":9223372036854775808,"type":"with_field"})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 48"},
      {R"([])", "invalid type: sequence, expected internally tagged enum Shape at line 1 column 1"},
      {R"({"size":[1,],"type":"with_field"})", "trailing comma at line 1 column 12"},
  };
  for (const Case& c : cases) {
    const auto r = decode<Shape>(c.doc);
    if (const auto* shape = std::get_if<Shape>(&c.expected)) {
      ASSERT_TRUE(r.ok()) << c.doc << ": " << r.error();
      EXPECT_TRUE(*r == *shape) << c.doc;
    } else {
      ASSERT_FALSE(r.ok()) << c.doc;
      EXPECT_EQ(r.error().display(), std::get<const char*>(c.expected)) << c.doc;
    }
  }
  // The catch-all covers an unlisted tag, but a missing tag is still an error.
  EXPECT_TRUE(std::holds_alternative<Unknown>(*decode<Open>(R"({"kind":"later","x":1})")));
  EXPECT_TRUE(std::holds_alternative<Plain>(*decode<Open>(R"({"kind":"plain"})")));
  EXPECT_EQ(failure<Open>(R"({"x":1})"), "missing field `kind` at line 1 column 7");
  // The tag is written first, wherever it stood in the input.
  EXPECT_EQ(encode(Shape{WithField{3}}), R"({"type":"with_field","size":3})");
  EXPECT_EQ(encode(Shape{Plain{}}), R"({"type":"plain"})");
}

TEST(WireFlatten, OwnKeysFirstThenTheMergedRecord) {
  // Keys of both records may be mixed in any order, and the unknown key extra is skipped.
  const auto r = decode<Merged>(R"({"title":"t","extra":{"a":[1]},"id":5,"labels":["x"]})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (Merged{5, {"t", {"x"}}}));
  // Both id and title are missing; the record's own key is checked first.
  EXPECT_EQ(failure<Merged>(R"({"x":1})"), "missing field `id` at line 1 column 7");
  EXPECT_EQ(failure<Merged>(R"({"id":1})"), "missing field `title` at line 1 column 8");
  // Errors in the merged part carry the position of the closing brace, column 32 here, while a
  // duplicate of the own key id is reported at its colon, column 13.
  EXPECT_EQ(failure<Merged>(R"({"id":1,"title":"a","title":"b"})"),
            "duplicate field `title` at line 1 column 32");
  EXPECT_EQ(failure<Merged>(R"({"id":1,"id":2})"), "duplicate field `id` at line 1 column 13");
  EXPECT_EQ(failure<Merged>(R"({"id":1,"title":"a","labels":null})"),
            "invalid type: null, expected a sequence at line 1 column 34");
  EXPECT_EQ(failure<Merged>(R"({"id":1,"title":"a","labels":[1]})"),
            "invalid type: integer `1`, expected a string at line 1 column 33");
  // Output has a fixed order: own fields first, then the merged ones at the same level.
  EXPECT_EQ(encode(Merged{1, {"t", {"a", "b"}}}), R"({"id":1,"title":"t","labels":["a","b"]})");
}

TEST(WireWriter, CompactAndIndentedForms) {
  const Sample s{"a\"\\\b\f\n\r\t\x01/\xc3\xa9", std::nullopt, false, {{1}}, 2};
  EXPECT_EQ(
      encode(s),
      R"({"name":"a\"\\\b\f\n\r\t\u0001/é","count":null,"flag":false,"items":[{"n":1}],"big":2})");
  // An absent optional is written as null in both forms, not left out.
  EXPECT_EQ(encode_indented(s),
            "{\n  \"name\": \"a\\\"\\\\\\b\\f\\n\\r\\t\\u0001/\xc3\xa9\",\n  \"count\": null,\n"
            "  \"flag\": false,\n  \"items\": [\n    {\n      \"n\": 1\n    }\n  ],\n"
            "  \"big\": 2\n}");
  // An empty list stays on one line as [] even in the indented form.
  const Sample empty{"", 1, true, {}, 0};
  EXPECT_EQ(encode_indented(empty),
            "{\n  \"name\": \"\",\n  \"count\": 1,\n  \"flag\": true,\n  \"items\": [],\n  "
            "\"big\": 0\n}");
  // Round trip.
  EXPECT_EQ(*decode<Sample>(encode(s)), s);
  // Whitespace is the only difference between the two forms, so both must read back to the same
  // value.
  EXPECT_EQ(*decode<Sample>(encode_indented(s)), s);
}

TEST(WireRecord, AllDefaultedRecordsReadFromEmptyObjectsAndShortArrays) {
  // With no required field, nothing can be missing: an empty object or array gives the
  // default-constructed record.
  EXPECT_EQ(*decode<Prefs>("{}"), Prefs{});
  EXPECT_EQ(*decode<Prefs>("[]"), Prefs{});
  // A short array fills the fields from the front, and the rest keep their defaults.
  EXPECT_EQ(*decode<Prefs>(R"(["u", 10])"), (Prefs{"u", 10, Colour::Green, false}));
  EXPECT_EQ(failure<Prefs>(R"(["u", 10, "red", true, 1])"),
            "trailing characters at line 1 column 23");
  // 4294967296 is 2^32, one more than a u32 can hold; the value is rejected, not cut to 0.
  EXPECT_EQ(failure<Prefs>(R"({"poll":4294967296})"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 18");
  EXPECT_EQ(failure<Prefs>(R"({"poll":-1})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 10");
  // A number written with a fraction is not accepted as an integer, even if the fraction is zero.
  EXPECT_EQ(failure<Prefs>(R"({"poll":30.0})"),
            "invalid type: floating point `30.0`, expected u32 at line 1 column 12");
  // A default applies to an absent key only; null is not taken as absent.
  EXPECT_EQ(failure<Prefs>(R"({"url":null})"),
            "invalid type: null, expected a string at line 1 column 11");
  EXPECT_EQ(failure<Prefs>("true"),
            "invalid type: boolean `true`, expected struct Prefs at line 1 column 4");
  // The settings file's layout: one key per line, two spaces, no line feed at the end.
  EXPECT_EQ(encode_indented(Prefs{"https://h/\"\t", 600, Colour::Red, true}),
            "{\n  \"url\": \"https://h/\\\"\\t\",\n  \"poll\": 600,\n  \"colour\": \"red\",\n"
            "  \"flag\": true\n}");
}

TEST(DecodeError, DisplayOmitsAMissingPosition) {
  EXPECT_EQ((DecodeError{"bad", 0, 0}).display(), "bad");
  EXPECT_EQ((DecodeError{"bad", 2, 7}).display(), "bad at line 2 column 7");
}

}  // namespace
}  // namespace kq_core::wire
