/*
 * Reads catalogue text into messages and formats their patterns for a bundle. parse checks the
 * encoding, copies the source without the CRs of its line breaks and runs Parser over that copy.
 * Parser moves one offset forward and throws Failure at the first construct it rejects, which
 * parse turns into an error value with line and column. A Bundle keeps the messages in a vector
 * with an id index beside it; its format runs a Formatter that resolves variables from the
 * arguments and recurses into the chosen variant.
 */
#include <kq_core/text.h>
#include <kq_i18n/fluent.h>

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

namespace kq_i18n::fluent {

namespace {

// Thrown inside the parser only; `parse` turns it into a ParseError value.
struct Failure {
  size_t offset;
  std::string message;
};

bool is_id_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_id_char(char c) {
  return is_id_start(c) || is_digit(c) || c == '_' || c == '-';
}

bool is_plural_category(std::string_view key) {
  return key == "zero" || key == "one" || key == "two" || key == "few" || key == "many" ||
         key == "other";
}

// Piece of a pattern before dedentation: indents become text once the common indent is known.
struct Indent {
  std::string value;  // newlines of the line break and blank lines, then the line's indent
};
using Piece = std::variant<Text, Indent, VariableRef, Select>;

// A recursive-descent parser over LF-only text, mirroring the reference parser's decisions on
// where a pattern, an attribute or a variant starts and ends.
class Parser {
 public:
  explicit Parser(std::string_view source) : s_(source) {}

  Resource resource() {
    Resource out;
    skip_blank_block();
    while (!at_end()) {
      const char c = s_[p_];
      if (c == '#') {
        comment();
      } else if (is_id_start(c)) {
        out.messages.push_back(message());
      } else if (c == '-') {
        fail("terms are not supported");
      } else {
        fail("expected a message, a comment or a blank line");
      }
      expect_line_end();
      skip_blank_block();
    }
    return out;
  }

 private:
  [[noreturn]] void fail(std::string message) const { throw Failure{p_, std::move(message)}; }

  bool at_end() const { return p_ >= s_.size(); }
  // Reads past the end as NUL, so lookahead needs no bounds check. Loops that run until a certain
  // character, such as those in comment and pattern, must still test at_end, since NUL would not
  // stop them.
  char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  char cur() const { return at(p_); }

  void expect(char c) {
    if (cur() != c) fail(std::string("expected \"") + c + "\"");
    ++p_;
  }

  void expect_line_end() {
    if (at_end()) return;
    if (cur() != '\n') fail("expected the end of the line");
    ++p_;
  }

  size_t spaces_from(size_t i) const {
    size_t n = 0;
    while (at(i + n) == ' ') ++n;
    return n;
  }

  void skip_inline() { p_ += spaces_from(p_); }

  // Spaces and line breaks.
  void skip_blank() {
    while (cur() == ' ' || cur() == '\n') ++p_;
  }

  // From `i`: whole blank lines (spaces then a line break, or spaces then the end). Returns the
  // number of line breaks crossed and leaves `i` at the start of the first non-blank line.
  size_t peek_blank_block(size_t& i) const {
    size_t breaks = 0;
    while (true) {
      const size_t line_start = i;
      const size_t j = i + spaces_from(i);
      if (at(j) == '\n') {
        ++breaks;
        i = j + 1;
        continue;
      }
      if (j >= s_.size()) {
        i = j;
        return breaks;
      }
      // The line has content, so its indent is given back: callers measure it again for the
      // continuation test and the common indent.
      i = line_start;
      return breaks;
    }
  }

  void skip_blank_block() { peek_blank_block(p_); }

  // Whether the line starting at `i` continues a pattern: indented and not beginning with one of
  // the characters that start a variant, an attribute or close a placeable; or beginning with
  // "{" at any indent.
  bool is_value_continuation(size_t i) const {
    const size_t indent = spaces_from(i);
    const char c = at(i + indent);
    if (c == '{') return true;
    if (indent == 0) return false;
    if (i + indent >= s_.size()) return false;
    return c != '}' && c != '.' && c != '[' && c != '*' && c != '\n';
  }

  std::string identifier() {
    if (!is_id_start(cur())) fail("expected an identifier");
    const size_t start = p_;
    while (is_id_char(cur())) ++p_;
    return std::string(s_.substr(start, p_ - start));
  }

  void comment() {
    size_t level = 0;
    while (cur() == '#' && level < 3) {
      ++p_;
      ++level;
    }
    if (at_end() || cur() == '\n') return;
    if (cur() != ' ') fail("expected a blank after the comment's number signs");
    while (!at_end() && cur() != '\n') ++p_;
  }

  Message message() {
    Message out;
    out.id = identifier();
    skip_inline();
    expect('=');
    out.value = maybe_pattern();
    out.attributes = attributes();
    if (!out.value && out.attributes.empty()) fail("message \"" + out.id + "\" has no value");
    return out;
  }

  std::vector<Attribute> attributes() {
    std::vector<Attribute> out;
    while (true) {
      // Looks ahead with a copy of p_: when no attribute follows, p_ must stay at the line break
      // after the previous pattern, because resource() still expects to consume it.
      size_t i = p_;
      while (at(i) == ' ' || at(i) == '\n') ++i;
      if (at(i) != '.') return out;
      p_ = i + 1;
      Attribute attribute;
      attribute.id = identifier();
      skip_inline();
      expect('=');
      auto value = maybe_pattern();
      if (!value) fail("attribute \"" + attribute.id + "\" has no value");
      attribute.value = std::move(*value);
      out.push_back(std::move(attribute));
    }
  }

  // Returns no pattern without moving p_, and the caller decides: message() goes on to attributes,
  // while attributes() and variants() fail. Text on the same line makes an inline pattern;
  // otherwise the first non-blank line below must pass the continuation test and starts a block
  // pattern.
  std::optional<Pattern> maybe_pattern() {
    const size_t after_blanks = p_ + spaces_from(p_);
    if (after_blanks < s_.size() && s_[after_blanks] != '\n') {
      p_ = after_blanks;
      return pattern(false);
    }
    size_t i = after_blanks;
    peek_blank_block(i);
    if (is_value_continuation(i)) {
      p_ = i;
      return pattern(true);
    }
    return std::nullopt;
  }

  // Collects pieces until a line break that no continuation follows, leaving p_ on that break, or
  // until the end. Indents stay apart from the text because the common indent is known only after
  // the last line.
  Pattern pattern(bool block) {
    std::vector<Piece> pieces;
    size_t common = std::numeric_limits<size_t>::max();
    if (block) {
      const size_t indent = spaces_from(p_);
      pieces.emplace_back(Indent{std::string(indent, ' ')});
      common = indent;
      p_ += indent;
    }
    while (!at_end()) {
      const char c = cur();
      if (c == '\n') {
        size_t i = p_;
        const size_t breaks = peek_blank_block(i);
        if (!is_value_continuation(i)) break;
        const size_t indent = spaces_from(i);
        // Blank lines are not measured: peek_blank_block has passed them, and they survive as line
        // breaks in the indent piece. A continuation line with "{" in its first column brings the
        // common indent to 0.
        common = std::min(common, indent);
        pieces.emplace_back(Indent{std::string(breaks, '\n') + std::string(indent, ' ')});
        p_ = i + indent;
      } else if (c == '{') {
        pieces.push_back(placeable());
      } else if (c == '}') {
        // A variant's text meets this too, so the "}" closing a select cannot stand on the same
        // line as its last variant.
        fail("unbalanced closing brace");
      } else {
        const size_t start = p_;
        while (!at_end() && cur() != '{' && cur() != '}' && cur() != '\n') ++p_;
        pieces.emplace_back(Text{std::string(s_.substr(start, p_ - start))});
      }
    }
    return dedent(std::move(pieces), common);
  }

  // Cuts the common indent from the end of the indent pieces. With "x" indented by 4 on the first
  // line of a block and "y" by 6 on the next, common is 4: the first indent becomes empty and is
  // dropped, the second keeps its line break and 2 blanks.
  static Pattern dedent(std::vector<Piece> pieces, size_t common) {
    Pattern out;
    for (auto& piece : pieces) {
      std::string text;
      if (auto* indent = std::get_if<Indent>(&piece)) {
        const size_t cut = std::min(common, indent->value.size());
        text = indent->value.substr(0, indent->value.size() - cut);
        if (text.empty()) continue;
      } else if (auto* t = std::get_if<Text>(&piece)) {
        text = std::move(t->value);
      } else if (auto* v = std::get_if<VariableRef>(&piece)) {
        out.elements.emplace_back(std::move(*v));
        continue;
      } else {
        out.elements.emplace_back(std::move(std::get<Select>(piece)));
        continue;
      }
      // Joining keeps two texts from standing side by side, so trimming the last element below is
      // enough.
      if (!out.elements.empty()) {
        if (auto* prev = std::get_if<Text>(&out.elements.back())) {
          prev->value += text;
          continue;
        }
      }
      out.elements.emplace_back(Text{std::move(text)});
    }
    if (!out.elements.empty()) {
      if (auto* last = std::get_if<Text>(&out.elements.back())) {
        const size_t end = last->value.find_last_not_of(" \n");
        if (end == std::string::npos) {
          out.elements.pop_back();
        } else {
          last->value.resize(end + 1);
        }
      }
    }
    return out;
  }

  Piece placeable() {
    expect('{');
    skip_blank();
    if (cur() != '$') {
      if (cur() == '"') fail("string literals are not supported");
      if (cur() == '{') fail("nested placeables are not supported");
      if (cur() == '-' || is_digit(cur())) fail("terms and number literals are not supported");
      if (is_id_start(cur())) fail("message references and functions are not supported");
      fail("expected a variable reference");
    }
    ++p_;
    std::string name = identifier();
    skip_blank();
    // A blank must separate the name from the arrow: in "$count->" identifier() takes the "-" into
    // the name, and the ">" then fails the test for "}".
    if (cur() == '-' && at(p_ + 1) == '>') {
      p_ += 2;
      skip_inline();
      expect_line_end();
      Select select;
      select.selector = std::move(name);
      variants(select);
      expect('}');
      return select;
    }
    expect('}');
    return VariableRef{std::move(name)};
  }

  void variants(Select& select) {
    bool has_default = false;
    skip_blank();
    while (cur() == '[' || (cur() == '*' && at(p_ + 1) == '[')) {
      const bool is_default = cur() == '*';
      if (is_default) {
        if (has_default) fail("a select expression may have only one default variant");
        has_default = true;
        // The variant is pushed further down, so the current size is the index it will get.
        select.default_index = select.variants.size();
        ++p_;
      }
      expect('[');
      skip_blank();
      Variant variant;
      if (is_digit(cur()) || cur() == '-') {
        variant.key_kind = Variant::KeyKind::Number;
        variant.key = number_literal();
      } else {
        variant.key_kind = Variant::KeyKind::Category;
        variant.key = identifier();
        if (!is_plural_category(variant.key)) {
          fail("variant key \"" + variant.key + "\" is neither a number nor a plural category");
        }
      }
      skip_blank();
      expect(']');
      auto value = maybe_pattern();
      if (!value) fail("variant has no value");
      variant.value = std::move(*value);
      select.variants.push_back(std::move(variant));
      expect_line_end();
      skip_blank();
    }
    if (select.variants.empty()) fail("a select expression needs variants");
    if (!has_default) fail("a select expression needs a default variant");
  }

  // The literal is kept as written and compared by key_equals when formatting. "-" and "1." fail,
  // because digits() demands at least one digit.
  std::string number_literal() {
    const size_t start = p_;
    if (cur() == '-') ++p_;
    auto digits = [&] {
      const size_t from = p_;
      while (is_digit(cur())) ++p_;
      if (p_ == from) fail("expected a digit");
    };
    digits();
    if (cur() == '.') {
      ++p_;
      digits();
    }
    return std::string(s_.substr(start, p_ - start));
  }

  std::string_view s_;
  size_t p_ = 0;
};

// Whether a number literal ("1", "-0", "01.00") has the value n.
bool key_equals(std::string_view key, uint64_t n) {
  bool negative = false;
  if (!key.empty() && key.front() == '-') {
    negative = true;
    key.remove_prefix(1);
  }
  const size_t point = key.find('.');
  std::string_view whole = key.substr(0, point);
  if (point != std::string_view::npos) {
    if (key.substr(point + 1).find_first_not_of('0') != std::string_view::npos) return false;
  }
  const size_t first = whole.find_first_not_of('0');
  whole = first == std::string_view::npos ? std::string_view{} : whole.substr(first);
  if (negative && !whole.empty()) return false;
  return whole == (n == 0 ? std::string{} : std::to_string(n));
}

class Formatter {
 public:
  Formatter(std::string_view language, const ArgMap* args) : language_(language), args_(args) {}

  // Appends to out, which on an error keeps what was written before it; Bundle::format drops that
  // partial text. Variants that were not chosen are not visited, so an argument missing there
  // raises no error.
  kq_core::Result<void, FormatError> pattern(const Pattern& pattern, std::string& out) const {
    for (const auto& element : pattern.elements) {
      if (const auto* text = std::get_if<Text>(&element)) {
        out += text->value;
      } else if (const auto* ref = std::get_if<VariableRef>(&element)) {
        KQ_TRY(const Value* value, lookup(ref->name));
        if (const auto* s = std::get_if<std::string>(value)) {
          out += *s;
        } else {
          out += std::to_string(std::get<uint64_t>(*value));
        }
      } else {
        const auto& select = std::get<Select>(element);
        KQ_TRY(const Value* value, lookup(select.selector));
        KQ_TRY_VOID(this->pattern(choose(select, *value), out));
      }
    }
    return {};
  }

 private:
  // The pointer leads into the caller's map, so the value is not copied. Null args makes every
  // variable unknown, while patterns of plain text still format.
  kq_core::Result<const Value*, FormatError> lookup(const std::string& name) const {
    if (args_ != nullptr) {
      if (auto it = args_->find(name); it != args_->end()) return &it->second;
    }
    return kq_core::Err(FormatError{"unknown variable: $" + name});
  }

  // The first match in source order wins: for 1 in English, "[one]" placed before "[1]" is chosen.
  // A text argument skips number keys and matches a category by spelling, without plural rules.
  const Pattern& choose(const Select& select, const Value& value) const {
    for (const auto& variant : select.variants) {
      if (const auto* n = std::get_if<uint64_t>(&value)) {
        if (variant.key_kind == Variant::KeyKind::Number
                ? key_equals(variant.key, *n)
                : variant.key == plural_category(language_, *n)) {
          return variant.value;
        }
      } else if (variant.key_kind == Variant::KeyKind::Category &&
                 variant.key == std::get<std::string>(value)) {
        return variant.value;
      }
    }
    return select.variants[select.default_index].value;
  }

  std::string_view language_;
  const ArgMap* args_;
};

// Visits all variants, not just the one formatting would choose, so the list covers whatever the
// pattern could ask for.
void collect_variables(const Pattern& pattern, std::vector<std::string>& out) {
  auto add = [&](const std::string& name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  for (const auto& element : pattern.elements) {
    if (const auto* ref = std::get_if<VariableRef>(&element)) {
      add(ref->name);
    } else if (const auto* select = std::get_if<Select>(&element)) {
      add(select->selector);
      for (const auto& variant : select->variants) collect_variables(variant.value, out);
    }
  }
}

}  // namespace

const Pattern* Message::attribute(std::string_view name) const {
  for (const auto& attribute : attributes) {
    if (attribute.id == name) return &attribute.value;
  }
  return nullptr;
}

std::string ParseError::display() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

kq_core::Result<Resource, ParseError> parse(std::string_view source) {
  auto error_at = [](std::string_view text, size_t offset, std::string message) {
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t line_start = before.rfind('\n');
    const size_t column =
        before.size() - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    return kq_core::Err(ParseError{line, column, std::move(message)});
  };
  if (!kq_core::text::is_valid_utf8(source)) {
    return kq_core::Err(ParseError{1, 1, "the resource is not valid UTF-8"});
  }
  // CRLF reads as LF; a CR anywhere else is outside the accepted syntax.
  std::string text;
  text.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r') {
      // The dropped CR stands at the end of its line, so lines and columns counted in the copy
      // match the source.
      if (i + 1 < source.size() && source[i + 1] == '\n') continue;
      return error_at(text, text.size(), "carriage return without a line feed");
    }
    text += source[i];
  }
  try {
    // The result may outlive text, since the parser copies ids, names and text into strings of
    // their own.
    return Parser(text).resource();
  } catch (const Failure& failure) {
    return error_at(text, failure.offset, failure.message);
  }
}

std::vector<std::string> variables(const Pattern& pattern) {
  std::vector<std::string> out;
  collect_variables(pattern, out);
  return out;
}

std::string_view plural_category(std::string_view language, uint64_t n) {
  // Zero takes "other" in both languages, so a text of its own needs the number key 0.
  if (language == "en" || language == "de") return n == 1 ? "one" : "other";
  return "other";
}

kq_core::Result<void, std::string> Bundle::add_resource(Resource resource) {
  // The views point into the resource's ids, so they serve only until the second loop moves the
  // messages away. Checking everything in a first pass leaves the bundle untouched on a duplicate,
  // whether already held or repeated within the resource.
  std::unordered_set<std::string_view> seen;
  for (const auto& message : resource.messages) {
    if (index_.contains(message.id) || !seen.insert(message.id).second) {
      return kq_core::Err(message.id);
    }
  }
  for (auto& message : resource.messages) {
    // The index and the order copy the id before the message is moved, and the size before the
    // push is the message's position.
    index_.emplace(message.id, messages_.size());
    order_.push_back(message.id);
    messages_.push_back(std::move(message));
  }
  return {};
}

// The pointer leads into messages_, so a later add_resource may invalidate it when the vector
// grows.
const Message* Bundle::message(std::string_view id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &messages_[it->second];
}

kq_core::Result<std::string, FormatError> Bundle::format(const Pattern& pattern,
                                                         const ArgMap* args) const {
  std::string out;
  KQ_TRY_VOID(Formatter(language_, args).pattern(pattern, out));
  return out;
}

}  // namespace kq_i18n::fluent
