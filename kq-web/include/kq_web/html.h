// kq-web html: the HTML node tree the window's components build, and its serialisation.
//
// A tree is made of immutable nodes held by shared pointer (`NodePtr`): elements with ordered
// attributes, keyed children and event bindings, texts, and fragments (a list of nodes without an
// element of their own). Because a node never changes once built, a component whose input did not
// change can hand back the subtree it built last time, and two renderings share it.
//
// Escaping happens by construction: serialisation escapes every text and every attribute value
// ("&", "<", ">", quotes, U+2028/U+2029, NUL and invalid UTF-8), so no text that came from the
// service can ever become markup. There is no way to put raw markup into a tree. Tag and attribute
// names come from the code; a name that is not a plain HTML name is refused (logged, left out).
//
//   NodePtr row = html::Element("button")
//                     .attr("class", "rounded px-2")
//                     .flag("disabled", busy)
//                     .on(html::Event::Click, handler_id)
//                     .text(label)
//                     .build();
//   std::string page = html::to_html(*row);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kq_web::html {

// The page events a node can bind a handler to.
enum class Event : uint8_t { Click, Input, Change, Submit };

// "click", "input", "change", "submit".
std::string_view event_name(Event event);
// The inverse of event_name; nullopt for any other text.
std::optional<Event> event_from_name(std::string_view name);
// The data attribute that carries the handler id of an event binding: "data-kq-click", ...
std::string_view event_attribute(Event event);

// The attribute that carries an element's key in the markup, written key_segment(key).
inline constexpr std::string_view kKeyAttribute = "data-kq-key";

// A key as the page holds it (an element's kKeyAttribute, a segment of a component's key path):
// printable ASCII is kept except "%", "/" and "#"; those and every other byte (space, controls,
// NUL, all of UTF-8 beyond ASCII) are written "%XX" (upper-case hex). Different keys give
// different segments, and the page's HTML parser keeps them as they are (it would turn CR into LF
// and NUL into U+FFFD in a key written directly).
std::string key_segment(std::string_view key);

struct Attribute {
  std::string name;
  std::string value;
  // A boolean attribute ("disabled", "checked") is written as its bare name; its value is empty.
  bool boolean = false;

  bool operator==(const Attribute&) const = default;
};

class Node;
using NodePtr = std::shared_ptr<const Node>;

class Node {
 public:
  enum class Kind : uint8_t { Element, Text, Fragment };

  Kind kind() const { return kind_; }
  // The tag name of an element; empty for texts and fragments.
  const std::string& tag() const { return tag_; }
  // The text of a text node (unescaped); empty for the others.
  const std::string& text() const { return text_; }
  // The key an element was given among its siblings; empty when none.
  const std::string& key() const { return key_; }
  std::span<const Attribute> attributes() const { return attributes_; }
  // Children of an element or a fragment, in order; never null pointers.
  std::span<const NodePtr> children() const { return children_; }

  // The attribute of that name, or null.
  const Attribute* attribute(std::string_view name) const;
  // The handler id bound to an event on this element, or nullopt.
  std::optional<std::string_view> handler(Event event) const;
  // Roughly the length of the serialised subtree (without escapes); used to reserve the output.
  size_t size_hint() const { return size_hint_; }

  // Use Element, text() and fragment() to make nodes.
  struct Private {};
  Node(Private, Kind kind) : kind_(kind) {}

 private:
  friend class Element;
  friend NodePtr text(std::string value);
  friend NodePtr fragment(std::vector<NodePtr> children);

  Kind kind_;
  std::string tag_;
  std::string text_;
  std::string key_;
  std::vector<Attribute> attributes_;
  std::vector<NodePtr> children_;
  size_t size_hint_ = 0;
};

// A text node.
NodePtr text(std::string value);
// A list of nodes without an element of its own; its children are serialised in its place. Null
// pointers in the list are dropped.
NodePtr fragment(std::vector<NodePtr> children);
// The empty fragment: renders nothing. Shared, so it costs no allocation.
NodePtr nothing();

// Builds one element. Every setter returns the builder; build() hands the node over and leaves
// the builder empty.
class Element {
 public:
  explicit Element(std::string_view tag);

  // Sets an attribute; setting a name again replaces its value in its original position.
  Element& attr(std::string_view name, std::string_view value);
  // A boolean attribute: present when `on` is true, absent otherwise.
  Element& flag(std::string_view name, bool on);
  // Binds an event to a handler id: the attribute event_attribute(event) carrying the id.
  Element& on(Event event, std::string_view handler_id);
  // The element's key among its siblings, written as kKeyAttribute (see key_segment).
  Element& key(std::string_view key);
  // Appends a child; a null pointer is ignored.
  Element& child(NodePtr node);
  Element& children(std::span<const NodePtr> nodes);
  // Appends a text child.
  Element& text(std::string_view value);

  NodePtr build();

 private:
  std::shared_ptr<Node> node_;
};

// Appends `value` escaped for HTML text and double-quoted attribute values alike.
void append_escaped(std::string& out, std::string_view value);
// Appends the markup of a subtree.
void append_html(std::string& out, const Node& node);
// The markup of a subtree, built into one string reserved up front.
std::string to_html(const Node& node);

// Whether `tag` is an element that has no content and no end tag ("input", "br", ...).
bool is_void_element(std::string_view tag);

// Whether two subtrees give the same markup, found without serialising them: fragments count as
// the nodes they hold (at the top too), and a subtree both share compares at once. True means the
// markup is the same. A few differences the markup does not show still count as differences:
// a text split into several text nodes, an empty text node, children of a void element, and
// texts that differ only in bytes the escaping replaces alike (invalid UTF-8, NUL).
bool same_markup(const Node& a, const Node& b);

}  // namespace kq_web::html
