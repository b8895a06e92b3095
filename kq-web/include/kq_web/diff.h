// kq-web diff: what changed between two renderings of the root, as patches of whole elements,
// so the page re-parses and morphs only those elements instead of the whole body.
//
// A patch names one element of the page by a path and carries that element's new markup (its
// outer HTML). The path starts at the element's nearest ancestor-or-self with an id that is unique
// in both renderings ("i:<id>"), or else at the root: "k:<key>" when the root has a key (looked up
// among the body's children), "r:" (the body's first element) when not. It goes down through keyed
// children ("k:<key>", the key being unique among the siblings in both renderings). An element that
// changed but can be named this way is patched itself; a change anywhere else (a text, an
// attribute, an added, removed or moved child) is patched with its nearest nameable ancestor. An
// element with a unique id is nameable under any ancestors, named or not: a one-second clock deep
// in an unnamed layout is patched alone.
// Patches never overlap. When nothing smaller than the whole root can be named the result is
// nullopt: the page gets the whole rendering.
#pragma once

#include <kq_web/html.h>

#include <optional>
#include <string>
#include <vector>

namespace kq_web::diff {

struct Patch {
  // "i:<id>" or "k:<key>" steps, see above; never empty.
  std::vector<std::string> path;
  // The tag of the element the path names, checked by the page before it applies anything.
  std::string tag;
  // The element's new outer HTML.
  std::string html;

  bool operator==(const Patch&) const = default;
};

// The patches that turn `before` into `after` (both roots: a single element each, possibly wrapped
// in fragments), empty exactly when html::same_markup holds for them, nullopt when the root
// element itself must be replaced or a root is not a single element.
std::optional<std::vector<Patch>> patches(const html::Node& before, const html::Node& after);

}  // namespace kq_web::diff
