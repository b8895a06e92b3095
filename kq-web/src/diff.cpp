#include <kq_web/diff.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>

namespace kq_web::diff {

namespace {

using html::Node;

// Children as the page sees them: fragments spread in place.
void flatten(std::span<const html::NodePtr> nodes, std::vector<const Node*>& out) {
  for (const html::NodePtr& n : nodes) {
    if (n->kind() == Node::Kind::Fragment) {
      flatten(n->children(), out);
    } else {
      out.push_back(n.get());
    }
  }
}

std::vector<const Node*> root_nodes(const Node& root) {
  if (root.kind() != Node::Kind::Fragment) return {&root};
  std::vector<const Node*> out;
  flatten(root.children(), out);
  return out;
}

std::vector<const Node*> children_of(const Node& node) {
  std::vector<const Node*> out;
  flatten(node.children(), out);
  return out;
}

std::string_view id_of(const Node& node) {
  const html::Attribute* id = node.attribute("id");
  return id == nullptr || id->boolean ? std::string_view() : std::string_view(id->value);
}

// How often each id occurs in a tree; only an id seen once names its element.
void count_ids(const Node& node, std::unordered_map<std::string_view, int>& counts) {
  if (node.kind() == Node::Kind::Element) {
    const std::string_view id = id_of(node);
    if (!id.empty()) ++counts[id];
  }
  for (const html::NodePtr& c : node.children()) count_ids(*c, counts);
}

bool unique_keys(const std::vector<const Node*>& children) {
  std::vector<std::string_view> keys;
  for (const Node* c : children) {
    if (!c->key().empty()) keys.push_back(c->key());
  }
  std::ranges::sort(keys);
  return std::ranges::adjacent_find(keys) == keys.end();
}

struct Differ {
  std::unordered_map<std::string_view, int> before_ids;
  std::unordered_map<std::string_view, int> after_ids;
  std::vector<Patch> out;

  bool unique_id(std::string_view id) const {
    if (id.empty()) return false;
    auto a = after_ids.find(id);
    auto b = before_ids.find(id);
    return a != after_ids.end() && a->second == 1 && b != before_ids.end() && b->second == 1;
  }

  void replace(const std::vector<std::string>& path, const Node& after) {
    out.push_back(Patch{path, after.tag(), html::to_html(after)});
  }

  // Patches the elements with a unique id under `before` and `after` (an unnameable pair) when
  // all their differences lie inside such elements; false when a difference lies outside.
  bool within_ids(const Node& before, const Node& after) {
    if (html::same_markup(before, after)) return true;
    if (before.kind() != Node::Kind::Element || after.kind() != Node::Kind::Element ||
        before.tag() != after.tag() || id_of(before) != id_of(after)) {
      return false;
    }
    if (unique_id(id_of(after))) {
      element(before, after, {"i:" + std::string(id_of(after))});
      return true;
    }
    if (before.key() != after.key() || !std::ranges::equal(before.attributes(), after.attributes()))
      return false;
    const std::vector<const Node*> cb = children_of(before);
    const std::vector<const Node*> ca = children_of(after);
    if (cb.size() != ca.size()) return false;
    for (size_t i = 0; i < ca.size(); ++i) {
      if (!within_ids(*cb[i], *ca[i])) return false;
    }
    return true;
  }

  // `before` and `after` are elements with the same tag, key and id, named by `path`.
  void element(const Node& before, const Node& after, const std::vector<std::string>& path) {
    if (!std::ranges::equal(before.attributes(), after.attributes())) return replace(path, after);
    const std::vector<const Node*> cb = children_of(before);
    const std::vector<const Node*> ca = children_of(after);
    if (cb.size() != ca.size()) return replace(path, after);
    const bool keys_unique = unique_keys(cb) && unique_keys(ca);

    // Every changed child must be nameable, or hold its changes only inside elements with a
    // unique id; else this element is patched as a whole.
    const size_t mark = out.size();
    std::vector<size_t> changed;
    for (size_t i = 0; i < ca.size(); ++i) {
      const Node& b = *cb[i];
      const Node& a = *ca[i];
      if (html::same_markup(b, a)) continue;
      const bool nameable = a.kind() == Node::Kind::Element && b.kind() == Node::Kind::Element &&
                            a.tag() == b.tag() && a.key() == b.key() && id_of(a) == id_of(b) &&
                            (unique_id(id_of(a)) || (!a.key().empty() && keys_unique));
      if (nameable) {
        changed.push_back(i);
      } else if (!within_ids(b, a)) {
        out.resize(mark);
        return replace(path, after);
      }
    }
    for (size_t i : changed) {
      const Node& a = *ca[i];
      std::vector<std::string> child_path;
      if (unique_id(id_of(a))) {
        child_path = {"i:" + std::string(id_of(a))};
      } else {
        child_path = path;
        child_path.push_back("k:" + html::key_segment(a.key()));
      }
      element(*cb[i], a, child_path);
    }
  }
};

}  // namespace

std::optional<std::vector<Patch>> patches(const Node& before_root, const Node& after_root) {
  // A component's tree comes wrapped in fragments: the root element is what they hold.
  const std::vector<const Node*> before_nodes = root_nodes(before_root);
  const std::vector<const Node*> after_nodes = root_nodes(after_root);
  if (before_nodes.size() != 1 || after_nodes.size() != 1) return std::nullopt;
  const Node& before = *before_nodes.front();
  const Node& after = *after_nodes.front();
  if (before.kind() != Node::Kind::Element || after.kind() != Node::Kind::Element ||
      before.tag() != after.tag() || before.key() != after.key() || id_of(before) != id_of(after)) {
    return std::nullopt;
  }
  Differ differ;
  count_ids(before, differ.before_ids);
  count_ids(after, differ.after_ids);
  std::vector<std::string> path;
  if (differ.unique_id(id_of(after))) {
    path = {"i:" + std::string(id_of(after))};
  } else if (!after.key().empty()) {
    path = {"k:" + html::key_segment(after.key())};
  } else {
    // The body's first element: the root has nothing else to name it by.
    path = {"r:"};
  }
  differ.element(before, after, path);
  for (const Patch& p : differ.out) {
    if (p.path == std::vector<std::string>{"r:"}) return std::nullopt;
  }
  return std::move(differ.out);
}

}  // namespace kq_web::diff
