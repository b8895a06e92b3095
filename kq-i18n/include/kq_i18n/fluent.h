// A Fluent engine for the subset of Fluent 1.0 that our catalogues are written in.
//
// Accepted: comments ("#", "##", "###"), blank lines, messages with single-line and multi-line
// patterns (continuation lines indented, the common indent removed, trailing blanks of the
// pattern trimmed), attributes (".name = pattern"), variable placeables ("{ $name }") and select
// expressions on a variable ("{ $count -> [one] … *[other] … }") whose keys are numbers or
// plural categories, with exactly one default variant. CRLF line ends are read like LF.
//
// Everything else Fluent knows (terms, message references, string and number literals in
// placeables, functions, nested placeables, a lone CR) is a parse error rather than being skipped:
// the catalogues are compiled in, so a construct we cannot format must fail the build of its
// area, not a lookup months later.
//
// Formatting follows the reference implementation (@fluent/bundle) with isolation marks off:
// text values are inserted bare, numbers as plain decimal digits, a select on a number picks the
// first variant whose numeric key equals it or whose category is the number's cardinal plural
// category, else the default. A reference to an argument that was not supplied is an error.
#pragma once

#include <kq_core/result.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kq_i18n::fluent {

// ---- Syntax tree ------------------------------------------------------------------------------

struct VariableRef {
  std::string name;
};

struct Variant;

struct Select {
  std::string selector;  // the variable's name
  std::vector<Variant> variants;
  size_t default_index = 0;
};

struct Text {
  std::string value;
};

using Element = std::variant<Text, VariableRef, Select>;

struct Pattern {
  std::vector<Element> elements;
};

struct Variant {
  // A number literal keeps its source text ("1", "-2", "1.0"); a category is an identifier.
  enum class KeyKind : uint8_t { Number, Category };
  KeyKind key_kind = KeyKind::Category;
  std::string key;
  Pattern value;
};

struct Attribute {
  std::string id;
  Pattern value;
};

struct Message {
  std::string id;
  std::optional<Pattern> value;
  std::vector<Attribute> attributes;

  const Pattern* attribute(std::string_view name) const;
};

struct Resource {
  std::vector<Message> messages;  // in source order; comments are dropped
};

struct ParseError {
  size_t line = 0;    // 1-based
  size_t column = 0;  // 1-based, in bytes
  std::string message;

  // "<message> at line <l> column <c>"
  std::string display() const;
};

kq_core::Result<Resource, ParseError> parse(std::string_view source);

// The names of the variables a pattern references, selectors included, each once, in order of
// first appearance.
std::vector<std::string> variables(const Pattern& pattern);

// ---- Values and formatting --------------------------------------------------------------------

// A Fluent value as this system passes them: owned text, or an unsigned integer.
using Value = std::variant<std::string, uint64_t>;
using ArgMap = std::map<std::string, Value, std::less<>>;

// Cardinal plural category of a whole number: "one" or "other" for "en" and "de", "other" for
// any language without rules here.
std::string_view plural_category(std::string_view language, uint64_t n);

struct FormatError {
  std::string message;  // e.g. "unknown variable: $detail"
};

// One language's messages. Plain data once built: safe to share read-only between threads.
class Bundle {
 public:
  explicit Bundle(std::string language) : language_(std::move(language)) {}

  const std::string& language() const { return language_; }

  // Adds every message of the resource. A message whose id the bundle already holds fails with
  // that id, and nothing of the resource is added.
  kq_core::Result<void, std::string> add_resource(Resource resource);

  const Message* message(std::string_view id) const;
  // Ids in the order they were added.
  const std::vector<std::string>& ids() const { return order_; }

  // Formats a pattern of this bundle's messages. `args` may be null (no arguments at all).
  kq_core::Result<std::string, FormatError> format(const Pattern& pattern,
                                                   const ArgMap* args) const;

 private:
  std::string language_;
  std::vector<Message> messages_;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
  std::vector<std::string> order_;
};

}  // namespace kq_i18n::fluent
