// kq-web web_host: the port through which the window's renderings reach the page and the page's
// events come back.
//
// A rendering is the page's whole body markup plus a sequence number that grows with each push,
// and, when it differs from the rendering before it in a few elements only, patches of those
// elements (see diff.h). The page applies it by morphing the live document, so focused fields keep
// their node, value and caret. Each page event names its kind, the handler id the rendering bound
// to it (see html::Element::on), the element's value, and the sequence number of the rendering the
// page showed when the event happened, so a handler can tell an event against an older rendering.
//
// The whole markup is made only when a host needs it (see Markup): a page that shows the
// rendering the patches were made against gets just the patches, and the page's whole markup
// costs more to make than everything else in a render.
//
// While the window is hidden nothing reaches the page: a host keeps only the newest rendering and
// applies it once when the window shows again.
//
// Implementations: the WebKitGTK host (web_host_webkit.h) and FakeWebHost below for tests. Both
// live on the UI thread; every call and every event handler call happens there.
#pragma once

#include <kq_web/diff.h>
#include <kq_web/html.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kq_web::web_host {

// The page's whole body markup, made from an immutable tree the first time it is asked for.
// Copies share what was made, so a rendering kept for a re-send is serialised at most once.
// UI thread only: nothing guards the shared result.
class Markup {
 public:
  // No markup: "".
  Markup() = default;
  // The markup of `tree`, made on demand.
  explicit Markup(html::NodePtr tree);
  // Markup made already (tests and tools that write it by hand).
  explicit Markup(std::string markup);

  // The markup; made now when it was not yet.
  const std::string& str() const;
  // Whether str() has been made (or was given).
  bool made() const;

  // Equal when the markup is; makes both.
  bool operator==(const Markup& other) const { return str() == other.str(); }

 private:
  struct State {
    html::NodePtr tree;
    std::optional<std::string> markup;
  };
  std::shared_ptr<State> state_;
};

struct Rendering {
  Markup html;
  uint64_t sequence = 0;
  // When not 0: `patches` turn the rendering of that sequence number into this one, and a host
  // whose page shows that rendering may send just them instead of `html` (see diff.h).
  uint64_t base = 0;
  std::vector<diff::Patch> patches = {};

  bool operator==(const Rendering&) const = default;
};

struct PageEvent {
  html::Event kind = html::Event::Click;
  std::string handler_id;
  // input and change: the element's value ("true" or "false" for a checkbox or radio button);
  // click and submit: empty.
  std::string value;
  // The sequence number of the rendering the page showed.
  uint64_t sequence = 0;

  bool operator==(const PageEvent&) const = default;
};

using EventHandler = std::function<void(const PageEvent&)>;

class WebHost {
 public:
  virtual ~WebHost() = default;

  // Hands the page a new rendering; while the window is hidden it is kept (replacing any kept one)
  // and applied when the window shows.
  virtual void push(Rendering rendering) = 0;
  // Replaces the handler that receives the page's events.
  virtual void set_event_handler(EventHandler handler) = 0;
};

// Records what is pushed and plays page events; shown by default.
class FakeWebHost final : public WebHost {
 public:
  void push(Rendering rendering) override;
  void set_event_handler(EventHandler handler) override;

  // The renderings the page received, in order.
  const std::vector<Rendering>& applied() const { return applied_; }
  // The rendering kept while hidden, if any.
  const std::optional<Rendering>& pending() const { return pending_; }
  // Hiding keeps later pushes back; showing applies the newest kept one.
  void set_shown(bool shown);
  // Delivers an event as the page would; false when no handler is set.
  bool send(const PageEvent& event);

 private:
  bool shown_ = true;
  std::vector<Rendering> applied_;
  std::optional<Rendering> pending_;
  EventHandler handler_;
};

}  // namespace kq_web::web_host
