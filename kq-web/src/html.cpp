/*
 * Builds the page's trees of elements, texts and fragments, writes them out as HTML and tells
 * whether two trees hold the same content. The builder checks tag and attribute names on the way
 * in, while texts and values stay raw until append_html escapes them. Each node also sums up a
 * size hint as it is built, which to_html uses to reserve its buffer. Fragments leave no trace in
 * the markup, so comparison spreads them in place first.
 */
#include <kq_core/text.h>
#include <kq_log/log.h>
#include <kq_web/html.h>

#include <algorithm>
#include <array>

namespace kq_web::html {

namespace {

constexpr std::string_view kTarget = "kq_web::html";

// Both tables are indexed by the integer value of Event, and event_from_name casts an index back,
// so their order must follow the enumerators.
constexpr std::array<std::string_view, 4> kEventNames = {"click", "input", "change", "submit"};
constexpr std::array<std::string_view, 4> kEventAttributes = {"data-kq-click", "data-kq-input",
                                                              "data-kq-change", "data-kq-submit"};

// A plain HTML name: an ASCII letter, then letters, digits, '-', '_', ':' or '.'. Nothing that
// could end a tag, an attribute or a quoted value.
bool is_plain_name(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
  });
}

// Per ASCII byte: 0 when it is copied as it is, else the index of its replacement below.
constexpr std::array<uint8_t, 128> make_escape_table() {
  std::array<uint8_t, 128> table{};
  table['&'] = 1;
  table['<'] = 2;
  table['>'] = 3;
  table['"'] = 4;
  table['\''] = 5;
  // NUL becomes U+FFFD, the same replacement that malformed UTF-8 gets.
  table[0] = 6;
  return table;
}
constexpr std::array<uint8_t, 128> kEscapeTable = make_escape_table();
constexpr std::array<std::string_view, 7> kEscapes = {"",       "&amp;", "&lt;",        "&gt;",
                                                      "&quot;", "&#39;", "\xEF\xBF\xBD"};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The elements and texts a list of nodes serialises as: fragments spread in place.
void flatten(std::span<const NodePtr> nodes, std::vector<const Node*>& out) {
  for (const NodePtr& n : nodes) {
    if (n->kind() == Node::Kind::Fragment) {
      flatten(n->children(), out);
    } else {
      out.push_back(n.get());
    }
  }
}

bool same_nodes(std::span<const NodePtr> a, std::span<const NodePtr> b);

// `a` and `b` are elements or texts.
bool same_node(const Node& a, const Node& b) {
  // Trees share unchanged subtrees between renders, so this identity test skips whole branches.
  if (&a == &b) return true;
  // Attributes must match in order too. The test is stricter than the markup: the text "ab"
  // differs from the texts "a" and "b" side by side, though both serialise alike.
  if (a.kind() != b.kind() || a.tag() != b.tag() || a.text() != b.text() || a.key() != b.key() ||
      !std::ranges::equal(a.attributes(), b.attributes())) {
    return false;
  }
  return same_nodes(a.children(), b.children());
}

bool same_flat(const std::vector<const Node*>& a, const std::vector<const Node*>& b) {
  return std::ranges::equal(a, b, [](const Node* x, const Node* y) { return same_node(*x, *y); });
}

bool same_nodes(std::span<const NodePtr> a, std::span<const NodePtr> b) {
  auto is_fragment = [](const NodePtr& n) { return n->kind() == Node::Kind::Fragment; };
  // Most child lists hold no fragment: compared in place, with nothing allocated.
  if (std::ranges::none_of(a, is_fragment) && std::ranges::none_of(b, is_fragment)) {
    return std::ranges::equal(a, b,
                              [](const NodePtr& x, const NodePtr& y) { return same_node(*x, *y); });
  }
  // A list of x and a fragment of y and z compares equal to the list x, y, z; an empty fragment
  // counts for nothing.
  std::vector<const Node*> fa;
  std::vector<const Node*> fb;
  flatten(a, fa);
  flatten(b, fb);
  return same_flat(fa, fb);
}

}  // namespace

std::string_view event_name(Event event) {
  return kEventNames[static_cast<size_t>(event)];
}

std::optional<Event> event_from_name(std::string_view name) {
  for (size_t i = 0; i < kEventNames.size(); ++i) {
    if (kEventNames[i] == name) return static_cast<Event>(i);
  }
  return std::nullopt;
}

std::string_view event_attribute(Event event) {
  return kEventAttributes[static_cast<size_t>(event)];
}

const Attribute* Node::attribute(std::string_view name) const {
  // The first match is the only one, since attr and flag change an existing entry instead of
  // adding a second.
  for (const Attribute& a : attributes_) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

std::optional<std::string_view> Node::handler(Event event) const {
  const Attribute* a = attribute(event_attribute(event));
  if (a == nullptr) return std::nullopt;
  // The view points into this node's attribute, so it must not outlive the node.
  return std::string_view(a->value);
}

NodePtr text(std::string value) {
  auto node = std::make_shared<Node>(Node::Private{}, Node::Kind::Text);
  // Read before the move below empties `value`. The hint counts unescaped bytes.
  node->size_hint_ = value.size();
  node->text_ = std::move(value);
  return node;
}

NodePtr fragment(std::vector<NodePtr> children) {
  auto node = std::make_shared<Node>(Node::Private{}, Node::Kind::Fragment);
  // Dropping nulls here, as child() does, lets the walks over children dereference each one
  // unchecked.
  std::erase(children, nullptr);
  size_t hint = 0;
  for (const NodePtr& c : children) hint += c->size_hint();
  node->size_hint_ = hint;
  node->children_ = std::move(children);
  return node;
}

NodePtr nothing() {
  static const NodePtr empty = fragment({});
  return empty;
}

Element::Element(std::string_view tag)
    : node_(std::make_shared<Node>(Node::Private{}, Node::Kind::Element)) {
  // append_html writes tag and attribute names unescaped, so this check and those in attr and flag
  // are what keep a name from breaking the markup.
  if (is_plain_name(tag)) {
    node_->tag_ = tag;
  } else {
    KQ_LOG_WARN(kTarget, "invalid tag name, using div", kq_log::text("tag", tag));
    node_->tag_ = "div";
  }
  // "<tag></tag>"
  node_->size_hint_ = 2 * node_->tag_.size() + 5;
}

Element& Element::attr(std::string_view name, std::string_view value) {
  if (!is_plain_name(name)) {
    KQ_LOG_WARN(kTarget, "invalid attribute name, left out", kq_log::text("name", name));
    return *this;
  }
  // Setting a name again replaces its value and keeps its place in the order; a flag of that name
  // becomes a valued attribute.
  for (Attribute& a : node_->attributes_) {
    if (a.name == name) {
      node_->size_hint_ = node_->size_hint_ - a.value.size() + value.size();
      a.value = value;
      a.boolean = false;
      return *this;
    }
  }
  node_->attributes_.push_back(Attribute{std::string(name), std::string(value), false});
  // ` name="value"`
  node_->size_hint_ += name.size() + value.size() + 4;
  return *this;
}

Element& Element::flag(std::string_view name, bool on) {
  if (!is_plain_name(name)) {
    KQ_LOG_WARN(kTarget, "invalid attribute name, left out", kq_log::text("name", name));
    return *this;
  }
  auto& attributes = node_->attributes_;
  auto it = std::find_if(attributes.begin(), attributes.end(),
                         [&](const Attribute& a) { return a.name == name; });
  if (!on) {
    if (it != attributes.end()) {
      // The hint is an estimate. A flag added its name plus 1 but gives back its name plus 4, so
      // the clamp keeps the unsigned value from wrapping.
      node_->size_hint_ -= std::min(node_->size_hint_, it->name.size() + it->value.size() + 4);
      attributes.erase(it);
    }
    return *this;
  }
  if (it != attributes.end()) {
    it->value.clear();
    it->boolean = true;
    return *this;
  }
  attributes.push_back(Attribute{std::string(name), std::string(), true});
  node_->size_hint_ += name.size() + 1;
  return *this;
}

Element& Element::on(Event event, std::string_view handler_id) {
  // Going through attr means a second handler for the same event replaces the first.
  return attr(event_attribute(event), handler_id);
}

// Percent-encodes '%', '/', '#', spaces, control bytes and non-ASCII bytes, so distinct keys give
// distinct segments and '/' and '#' stay free for instance paths and repeated keys. "a/b" becomes
// "a%2Fb". Instance paths, patch paths and the key attribute all use this form and must agree.
std::string key_segment(std::string_view key) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    // Where char is signed, a byte such as 0xC3 would be negative and index kHex out of range.
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && c != '%' && c != '/' && c != '#') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

Element& Element::key(std::string_view key) {
  node_->size_hint_ = node_->size_hint_ - node_->key_.size() + key.size();
  // Must run before the assignment: only the first key adds the attribute's name, space, equals
  // sign and quotes.
  if (node_->key_.empty()) node_->size_hint_ += kKeyAttribute.size() + 4;
  node_->key_ = key;
  return *this;
}

Element& Element::child(NodePtr node) {
  if (node == nullptr) return *this;
  node_->size_hint_ += node->size_hint();
  node_->children_.push_back(std::move(node));
  return *this;
}

Element& Element::children(std::span<const NodePtr> nodes) {
  node_->children_.reserve(node_->children_.size() + nodes.size());
  for (const NodePtr& n : nodes) child(n);
  return *this;
}

Element& Element::text(std::string_view value) {
  // Stored raw, as append_html escapes it; escaping here would do it twice.
  return child(html::text(std::string(value)));
}

NodePtr Element::build() {
  // build() moves the node out, so a second call gives nothing(). The other builder methods use
  // node_ unchecked and must not be called after it.
  if (node_ == nullptr) return nothing();
  return std::move(node_);
}

// Copies unescaped stretches in one go. For "a<b" it appends "a" and "&lt;" at position 1, sets
// `run` to 2, and the last append adds "b".
void append_escaped(std::string& out, std::string_view value) {
  size_t run = 0;  // start of the bytes not yet copied
  size_t pos = 0;
  while (pos < value.size()) {
    const auto byte = static_cast<unsigned char>(value[pos]);
    if (byte < 0x80) {
      const uint8_t escape = kEscapeTable[byte];
      if (escape != 0) {
        out.append(value, run, pos - run);
        out.append(kEscapes[escape]);
        run = pos + 1;
      }
      ++pos;
      continue;
    }
    const size_t start = pos;
    const kq_core::text::Utf8Step step = kq_core::text::utf8_step(value, pos);
    const char32_t cp = step.code_point;
    const bool invalid = step.kind != kq_core::text::Utf8Step::Kind::Valid;
    pos += step.length;
    // Line and paragraph separators are written as character references, which the HTML parser
    // turns back into the same characters.
    if (invalid || cp == 0x2028 || cp == 0x2029) {
      out.append(value, run, start - run);
      if (invalid) {
        out.append(kReplacement);
      } else {
        out.append(cp == 0x2028 ? "&#x2028;" : "&#x2029;");
      }
      run = pos;
    }
  }
  out.append(value, run, value.size() - run);
}

bool is_void_element(std::string_view tag) {
  static constexpr std::array<std::string_view, 13> kVoid = {
      "area",  "base", "br",   "col",    "embed", "hr", "img",
      "input", "link", "meta", "source", "track", "wbr"};
  return std::find(kVoid.begin(), kVoid.end(), tag) != kVoid.end();
}

void append_html(std::string& out, const Node& node) {
  switch (node.kind()) {
    case Node::Kind::Text:
      append_escaped(out, node.text());
      return;
    case Node::Kind::Fragment:
      for (const NodePtr& c : node.children()) append_html(out, *c);
      return;
    case Node::Kind::Element:
      break;
  }
  out += '<';
  out += node.tag();
  if (!node.key().empty()) {
    out += ' ';
    out += kKeyAttribute;
    out += "=\"";
    // key_segment leaves quotes, '&' and '<' alone, so its result still needs escaping.
    append_escaped(out, key_segment(node.key()));
    out += '"';
  }
  for (const Attribute& a : node.attributes()) {
    out += ' ';
    out += a.name;
    if (a.boolean) continue;
    out += "=\"";
    append_escaped(out, a.value);
    out += '"';
  }
  out += '>';
  // Void elements have no end tag; children given to one are never written.
  if (is_void_element(node.tag())) return;
  for (const NodePtr& c : node.children()) append_html(out, *c);
  out += "</";
  out += node.tag();
  out += '>';
}

std::string to_html(const Node& node) {
  std::string out;
  // Leaves an eighth plus 16 bytes for escapes: a hint of 800 reserves 916. Too small a guess only
  // costs a reallocation.
  out.reserve(node.size_hint() + node.size_hint() / 8 + 16);
  append_html(out, node);
  return out;
}

bool same_markup(const Node& a, const Node& b) {
  if (&a == &b) return true;
  // same_node expects no fragment at the top, so a pair with one is flattened below; a fragment
  // holding just one div then equals that div.
  if (a.kind() != Node::Kind::Fragment && b.kind() != Node::Kind::Fragment) return same_node(a, b);
  auto top = [](const Node& n) {
    std::vector<const Node*> out;
    if (n.kind() == Node::Kind::Fragment) {
      flatten(n.children(), out);
    } else {
      out.push_back(&n);
    }
    return out;
  };
  return same_flat(top(a), top(b));
}

}  // namespace kq_web::html
