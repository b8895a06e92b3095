// One tab of the window mounted alone, with the context values App provides (the shared state,
// the language, the queues' senders and the live summary) on a manual clock and the recording
// page host: what it renders, and what its clicks and typing send.
#pragma once

#include <gtest/gtest.h>
#include <kq_core/wire.h>
#include <kq_desktop_client/system.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/poll.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/app.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_web/html.h>
#include <kq_web/render.h>
#include <kq_web/web_host.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "rig.h"

namespace kq_menubar::testing {

inline std::string fixture_text(const std::string& name) {
  std::ifstream in(std::string(KQ_FIXTURES_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <class T>
T fixture_of(const std::string& name) {
  return kq_core::wire::decode<T>(fixture_text(name)).value();
}

// The first element (depth first) whose class list holds `token`, or null.
inline const kq_web::html::Node* find_class(const kq_web::html::Node& node,
                                            std::string_view token) {
  if (const auto* cls = node.attribute("class")) {
    std::istringstream words(cls->value);
    for (std::string w; words >> w;) {
      if (w == token) return &node;
    }
  }
  for (const auto& c : node.children()) {
    if (const auto* found = find_class(*c, token)) return found;
  }
  return nullptr;
}

// Every element of a tag, depth first.
inline void find_tags(const kq_web::html::Node& node, std::string_view tag,
                      std::vector<const kq_web::html::Node*>& out) {
  if (node.tag() == tag) out.push_back(&node);
  for (const auto& c : node.children()) find_tags(*c, tag, out);
}

// The shared state at the fixture's server time (2024-06-19T10:15:30Z) in UTC.
class TabRig {
 public:
  explicit TabRig(kq_i18n::Lang lang = kq_i18n::Lang::En) {
    old_tz_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
    setenv("TZ", "UTC", 1);
    shared = Shared::create(startup_for("https://time.example", lang));
    summary =
        ui::LiveSummary{kq_runtime::reactive::Memo<std::optional<kq_gnome_wasm::summary::Summary>>(
            [s = shared]() -> std::optional<kq_gnome_wasm::summary::Summary> {
              const kq_core::Instant now = s.now.get();
              const auto& state = s.state.get();
              if (!state) return std::nullopt;
              return kq_gnome_wasm::summary::summarize(*state, now,
                                                       kq_desktop_client::system::local_tz(now));
            })};
    auto& root = runtime.root();
    root.provide(shared);
    root.provide(shared.lang);
    root.provide(actions_queue.first);
    root.provide(poll_queue.first);
    root.provide(summary);
  }
  ~TabRig() {
    if (old_tz_) {
      setenv("TZ", old_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  TabRig(const TabRig&) = delete;
  TabRig& operator=(const TabRig&) = delete;

  void mount(kq_web::html::NodePtr (*tab)(const kq_web::component::NoProps&)) {
    renderer.mount(tab);
    renderer.set_visible(true);
    run();
  }
  void run() { executor.run_until_idle(); }

  void load_state(const std::string& name = "state_full.json") {
    shared.state.set(fixture_of<kq_core::proto::StateView>(name));
    run();
  }

  const kq_web::html::Node& tree() const { return *renderer.tree(); }
  std::string markup() const { return kq_web::html::to_html(tree()); }
  bool shows(std::string_view text) const { return markup().find(text) != std::string::npos; }
  const kq_web::html::Node* by_class(std::string_view token) const {
    return find_class(tree(), token);
  }
  // The handler id of `event` on the element with class `token`; empty when there is none.
  std::string handler(std::string_view token, kq_web::html::Event event) const {
    const auto* node = by_class(token);
    if (node == nullptr) return {};
    const auto id = node->handler(event);
    return id ? std::string(*id) : std::string();
  }

  // A page event against the newest rendering, then the main thread's work.
  void send(kq_web::html::Event event, const std::string& id, const std::string& value = "",
            bool then_run = true) {
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(host.send({event, id, value, renderer.sequence()}));
    if (then_run) run();
  }
  void click(const std::string& id) { send(kq_web::html::Event::Click, id); }

  std::vector<Action> sent() {
    std::vector<Action> out;
    while (auto a = actions_queue.second.try_recv()) out.push_back(std::move(*a));
    return out;
  }
  std::vector<PollCmd> polls() {
    std::vector<PollCmd> out;
    while (auto p = poll_queue.second.try_recv()) out.push_back(*p);
    return out;
  }

  std::optional<std::string> old_tz_;
  kq_runtime::clock::ManualClock clock{
      kq_runtime::clock::SystemTime{std::chrono::seconds{1718792130}}};
  kq_runtime::executor::Executor executor{clock};
  kq_runtime::reactive::Runtime runtime{executor};
  Shared shared;
  ui::LiveSummary summary;
  std::pair<actions::Sender, actions::Receiver> actions_queue =
      kq_runtime::channel::channel<Action>();
  std::pair<poll::Sender, poll::Receiver> poll_queue = kq_runtime::channel::channel<PollCmd>();
  kq_web::web_host::FakeWebHost host;
  kq_web::render::Renderer renderer{runtime, host};
};

}  // namespace kq_menubar::testing
