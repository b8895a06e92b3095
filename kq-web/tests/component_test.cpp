/*
 * Mounts small components on a Renderer that draws into a fake web host, and compares the markup,
 * the pushed renderings, the render counts and the callbacks that ran with exact values. A test
 * puts its state on the runtime's root scope before the mount; components read the signals in it
 * through use_context, and a changed signal makes its readers render again once the executor runs.
 * Clicks go the other way, as page events naming a handler id made of the component's key path, a
 * handler name and the event, such as root/button/press:click. Render counts go through one global
 * pointer, so it must be set before a counting component first renders.
 */
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_runtime/task.h>
#include <kq_web/component.h>
#include <kq_web/render.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kq_web {
namespace {

namespace rx = kq_runtime::reactive;
using component::Callback;
using component::child;
using component::NoProps;
using component::on_click;
using html::Element;
using html::NodePtr;

// Render counts per key path, written by the components below.
std::map<std::string, int>* g_renders = nullptr;
// Dereferences g_renders unchecked, so a component that calls this may render only while a test
// has the pointer set. A path seen for the first time starts at 0 and becomes 1.
void count_render() {
  ++(*g_renders)[component::key_path()];
}

// The declaration order matters: the executor takes the clock, the runtime the executor, and the
// renderer the runtime and the host. Members are destroyed in reverse, so the renderer goes before
// the things it refers to.
struct ComponentTest : ::testing::Test {
  kq_runtime::clock::ManualClock clock;
  kq_runtime::executor::Executor ex{clock};
  rx::Runtime rt{ex};
  web_host::FakeWebHost host;
  render::Renderer renderer{rt, host};
  std::map<std::string, int> renders;

  ComponentTest() { g_renders = &renders; }
  // The body runs before the members are destroyed, so the pointer is cleared while the map it
  // names still exists.
  ~ComponentTest() override { g_renders = nullptr; }

  // Runs f as one executor task and then drains the executor, so renders, effects and pushes that
  // follow from f are done on return. Signals set in the same f belong to one turn.
  template <class F>
  void in_turn(F f) {
    ex.post(std::move(f));
    ex.run_until_idle();
  }
  // Carries the renderer's current sequence, as a click made on the newest rendering would.
  void click(const std::string& id) {
    host.send(web_host::PageEvent{html::Event::Click, id, "", renderer.sequence()});
    ex.run_until_idle();
  }
  // Reads the renderer's own tree, not what the host received, so it also works when nothing was
  // pushed.
  std::string html() const { return html::to_html(*renderer.tree()); }
};

// --- a button whose callback is a prop ---

struct ButtonProps {
  std::string label;
  Callback<> on_press;
  // Equality covers the callback too, and two callbacks are equal when they are the same handle,
  // whatever closure it holds now. An equal result lets the child keep its last rendering.
  bool operator==(const ButtonProps&) const = default;
  // std::tie gives references into these props, so the tuple must not outlive them.
  auto callbacks() const { return std::tie(on_press); }
};

// The click closure keeps a copy of the callback handle, not of the function behind it. A closure
// put into that handle later is therefore reached by the handler of an earlier render.
NodePtr Button(const ButtonProps& p) {
  count_render();
  return Element("button")
      .on(html::Event::Click, on_click("press", [cb = p.on_press] { cb(); }))
      .text(p.label)
      .build();
}

struct Host {
  rx::Signal<int> generation;  // the host re-renders when it changes
  rx::Signal<bool> stable;     // pass a use_callback handle (true) or a new callback (false)
  // Points at a vector of the test body, which must live for as long as clicks can arrive.
  std::vector<std::string>* pressed;
};

// Each closure captures the generation it was made in, so an entry such as "stable 2" shows which
// render's closure answered the click.
NodePtr HostView(const NoProps&) {
  count_render();
  auto& h = rx::use_context<Host>();
  const int g = h.generation.get();
  auto* pressed = h.pressed;
  Callback<> cb;
  if (h.stable.get()) {
    // Gives back the same handle on later renders and puts the newest closure into it. When g goes
    // from 1 to 2 the button's props stay equal, yet a click logs 2.
    cb = component::use_callback<>(
        [pressed, g] { pressed->push_back("stable " + std::to_string(g)); });
  } else {
    (void)component::use_callback<>([] {});  // keep the hook order
    // A Callback built here is a new handle on each render, so the button's props differ even
    // though the label is still "ok".
    cb = Callback<>([pressed, g] { pressed->push_back("fresh " + std::to_string(g)); });
  }
  return child(Button, ButtonProps{"ok", cb}, "button");
}

// Separates two ways of passing a callback: a kept handle must spare the child a render, a new
// handle must cause one, and in both cases a click must reach the newest closure.
TEST_F(ComponentTest, EqualPropsWithANewClosureDoNotRenderAgainYetTheNewestClosureRuns) {
  std::vector<std::string> pressed;
  rt.root().provide(Host{rx::Signal<int>(1), rx::Signal<bool>(true), &pressed});
  renderer.set_visible(true);
  renderer.mount(HostView);
  ex.run_until_idle();
  const std::string id = "root/button/press:click";
  EXPECT_NE(html().find("data-kq-click=\"" + id + "\""), std::string::npos);

  // The Host was a temporary moved into the scope, so its signals are reached through find.
  auto& host_state = *rt.root().find<Host>();
  in_turn([&] { host_state.generation.set(2); });
  EXPECT_EQ(renders["root"], 2);
  EXPECT_EQ(renders["root/button"], 1);  // same label, same callback handle
  click(id);
  EXPECT_EQ(pressed, (std::vector<std::string>{"stable 2"}));

  // A new callback handle with equal other props renders the child again; the newest one runs.
  in_turn([&] { host_state.stable.set(false); });
  EXPECT_EQ(renders["root/button"], 2);
  // Generation 3 makes a second new handle, so the button renders a third time and the click logs
  // "fresh 3" instead of "fresh 2".
  in_turn([&] { host_state.generation.set(3); });
  EXPECT_EQ(renders["root/button"], 3);
  click(id);
  EXPECT_EQ(pressed, (std::vector<std::string>{"stable 2", "fresh 3"}));
}

TEST(CallbackProps, ARetainedInstanceIsRepointedEvenWhenPropsStayEqual) {
  // The retained instance keeps its old handle; re-pointing makes that handle call the new one.
  std::vector<int> calls;
  Callback<> old_cb([&] { calls.push_back(1); });
  // A copy of a Callback shares its closure with the original; that is why replace on this one is
  // felt through the handle in retained.
  Callback<> same = old_cb;
  ButtonProps retained{"x", old_cb};
  ButtonProps newer{"x", same};
  same.replace([&] { calls.push_back(2); });
  // Replacing the closure leaves the identity of the handle alone, so comparing props cannot
  // notice it.
  EXPECT_EQ(retained, newer);
  retained.on_press();
  Callback<> other([&] { calls.push_back(3); });
  ButtonProps changed{"x", other};
  EXPECT_NE(retained, changed);
  // The props now hold different handles. After this call the handle inside retained runs the
  // closure of changed, so a handler that captured it earlier is not left with an outdated
  // function.
  component::detail::repoint(retained, changed);
  retained.on_press();
  // The first closure was replaced before anything called it, so 1 does not appear; 2 comes from
  // replace and 3 from the re-pointing.
  EXPECT_EQ(calls, (std::vector<int>{2, 3}));
}

// --- two buttons sharing the host's stable callback, one of which may get another ---

struct PairState {
  rx::Signal<bool> split;  // the first button gets a callback of its own
  std::vector<std::string>* pressed;
};

// Both buttons start with one handle. After the split the first gets a handle of its own, while
// the second still holds the shared one with unchanged props.
NodePtr Pair(const NoProps&) {
  auto& s = rx::use_context<PairState>();
  auto* pressed = s.pressed;
  auto shared = component::use_callback<>([pressed] { pressed->push_back("shared"); });
  Callback<> first = shared;
  if (s.split.get()) first = Callback<>([pressed] { pressed->push_back("own"); });
  return Element("div")
      .child(child(Button, ButtonProps{"first", first}, "first"))
      .child(child(Button, ButtonProps{"second", shared}, "second"))
      .build();
}

// Guards against re-pointing that writes through a handle other components use: if the first
// button's new closure were put into the shared handle, the second click would log "own" as well.
TEST_F(ComponentTest, AnotherCallbackForOneChildLeavesTheSharedOneAlone) {
  std::vector<std::string> pressed;
  rt.root().provide(PairState{rx::Signal<bool>(false), &pressed});
  renderer.set_visible(true);
  renderer.mount(Pair);
  ex.run_until_idle();
  in_turn([&] { rt.root().find<PairState>()->split.set(true); });
  click("root/first/press:click");
  click("root/second/press:click");
  EXPECT_EQ(pressed, (std::vector<std::string>{"own", "shared"}));
}

// --- a list that draws its links through a render callback ---

struct LinkProps {
  std::string url;
  Callback<std::string> on_open;
  bool operator==(const LinkProps&) const = default;
  auto callbacks() const { return std::tie(on_open); }
};

// The closure copies the handle and the url, so it does not depend on p still being there when the
// click comes.
NodePtr Link(const LinkProps& p) {
  count_render();
  return Element("a")
      .attr("href", p.url)
      .on(html::Event::Click, on_click("open", [cb = p.on_open, u = p.url] { cb(u); }))
      .text(p.url)
      .build();
}

struct FeedProps {
  std::vector<std::string> urls;
  component::RenderCallback<std::string> link;
  bool operator==(const FeedProps&) const = default;
  auto callbacks() const { return std::tie(link); }
};

// The render callback is called during this component's render, so the links it draws become
// children of Feed. An empty callback is a valid prop and leaves the url as plain text.
NodePtr Feed(const FeedProps& p) {
  count_render();
  Element ul("ul");
  for (const auto& u : p.urls) {
    Element li("li");
    // The key on the li only marks the element, as data-kq-key; the path in a link's handler id
    // comes from the key given to child.
    li.key(u);
    if (p.link) {
      li.child(p.link(u));
    } else {
      li.text(u);
    }
    ul.child(li.build());
  }
  return ul.build();
}

struct FeedState {
  rx::Signal<int> generation;
  rx::Signal<bool> with_links;
  std::vector<std::string>* opened;
};

// The render callback is built anew on each render, so Feed's props differ whenever this component
// runs, even with the same urls.
NodePtr FeedHost(const NoProps&) {
  auto& s = rx::use_context<FeedState>();
  const int g = s.generation.get();
  auto* opened = s.opened;
  component::RenderCallback<std::string> link;
  // Without links the callback keeps its default, empty state, which Feed tests before calling it.
  if (s.with_links.get()) {
    link = [opened, g](const std::string& url) {
      Callback<std::string> open(
          [opened, g](const std::string& u) { opened->push_back(std::to_string(g) + " " + u); });
      return child(Link, LinkProps{url, open}, url);
    };
  }
  return child(Feed, FeedProps{{"a", "b"}, link}, "feed");
}

// The lambda is written in FeedHost but called by Feed, and the ids show which one counts:
// root/feed/a/open:click holds the path of the caller.
TEST_F(ComponentTest, ARenderCallbackDrawsChildrenOfTheComponentThatCallsIt) {
  std::vector<std::string> opened;
  rt.root().provide(FeedState{rx::Signal<int>(1), rx::Signal<bool>(true), &opened});
  auto& state = *rt.root().find<FeedState>();
  renderer.set_visible(true);
  renderer.mount(FeedHost);
  ex.run_until_idle();
  EXPECT_EQ(html(),
            "<ul><li data-kq-key=\"a\"><a href=\"a\" data-kq-click=\"root/feed/a/open:click\">a</a>"
            "</li><li data-kq-key=\"b\"><a href=\"b\" data-kq-click=\"root/feed/b/open:click\">b"
            "</a></li></ul>");
  click("root/feed/b/open:click");
  EXPECT_EQ(opened, (std::vector<std::string>{"1 b"}));

  // A new render callback with equal other props renders the list again, with the newest one.
  in_turn([&] { state.generation.set(2); });
  EXPECT_EQ(renders["root/feed"], 2);
  click("root/feed/b/open:click");
  EXPECT_EQ(opened, (std::vector<std::string>{"1 b", "2 b"}));

  // Without the callback the links and their handlers are gone.
  in_turn([&] { state.with_links.set(false); });
  EXPECT_EQ(html(), "<ul><li data-kq-key=\"a\">a</li><li data-kq-key=\"b\">b</li></ul>");
  // The id belonged to a link that is no longer drawn, so the click must change nothing and the
  // log stays at two entries.
  click("root/feed/b/open:click");
  EXPECT_EQ(opened.size(), 2u);
  // Calling an empty render callback yields a null node instead of failing.
  EXPECT_EQ(component::RenderCallback<std::string>()("a"), nullptr);
}

// --- a keyed list whose rows bind clicks ---

struct RowProps {
  std::string key;
  Callback<std::string> on_open;
  bool operator==(const RowProps&) const = default;
  auto callbacks() const { return std::tie(on_open); }
};

NodePtr Row(const RowProps& p) {
  count_render();
  return Element("li")
      .key(p.key)
      .on(html::Event::Click, on_click("open", [cb = p.on_open, k = p.key] { cb(k); }))
      .text(p.key)
      .build();
}

struct ListState {
  rx::Signal<std::vector<std::string>> keys;
  std::vector<std::string>* opened;
};

// One kept handle serves the whole list, so a row whose key is unchanged gets equal props after a
// reorder and need not render.
NodePtr List(const NoProps&) {
  count_render();
  auto& s = rx::use_context<ListState>();
  auto* opened = s.opened;
  auto open = component::use_callback<std::string>(
      [opened](const std::string& k) { opened->push_back(k); });
  Element ul("ul");
  // The key is passed twice: as a prop for the text and the callback's argument, and to child,
  // where it makes the row's path follow the item instead of its position.
  for (const auto& k : s.keys.get()) ul.child(child(Row, RowProps{k, open}, k));
  return ul.build();
}

TEST_F(ComponentTest, AClickAfterTheListWasReorderedReachesTheRightRow) {
  std::vector<std::string> opened;
  ListState state{rx::Signal<std::vector<std::string>>({"a", "b", "c"}), &opened};
  // The scope holds a copy of state. Copies of a signal refer to the same value, so setting
  // state.keys here reaches the component.
  rt.root().provide(state);
  renderer.set_visible(true);
  renderer.mount(List);
  ex.run_until_idle();
  in_turn([&] { state.keys.set({"c", "a", "b"}); });
  EXPECT_EQ(renders["root/b"], 1);  // moved, not rebuilt
  // Row b is not rendered again, yet the markup must show the new order, with c ahead of a.
  EXPECT_LT(html().find(">c<"), html().find(">a<"));
  click("root/b/open:click");
  click("root/c/open:click");
  EXPECT_EQ(opened, (std::vector<std::string>{"b", "c"}));

  // A removed row's handler is gone: its click is dropped with a DEBUG line.
  kq_log::Capture capture;
  in_turn([&] { state.keys.set({"c", "a"}); });
  click("root/b/open:click");
  EXPECT_EQ(opened, (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(capture.contains(
      "DEBUG kq_web::render: page event for an unknown handler id=\"root/b/open:click\""));
}

// --- keys from outside: "/", bytes the page's parser rewrites, a key given twice ---

struct NestProps {
  Callback<std::string> on_open;
  bool operator==(const NestProps&) const = default;
  auto callbacks() const { return std::tie(on_open); }
};

// A row "b" one level down, under the key "a": its path would be the one of a row keyed "a/b".
NodePtr Nest(const NestProps& p) {
  return child(Row, RowProps{"b in a", p.on_open}, "b");
}

// The nested row has the path key "b" but logs "b in a", so its clicks can be told from those of
// the row keyed "a/b".
NodePtr MixedList(const NoProps&) {
  auto& s = rx::use_context<ListState>();
  auto* opened = s.opened;
  auto open = component::use_callback<std::string>(
      [opened](const std::string& k) { opened->push_back(k); });
  Element ul("ul");
  for (const auto& k : s.keys.get()) ul.child(child(Row, RowProps{k, open}, k));
  ul.child(child(Nest, NestProps{open}, "a"));
  return ul.build();
}

// Visits a node before its children and appends to out without clearing it, so the ids come in
// document order and line up with the list of keys.
void click_handlers(const html::Node& node, std::vector<std::string>& out) {
  if (auto id = node.handler(html::Event::Click)) out.emplace_back(*id);
  for (const auto& c : node.children()) click_handlers(*c, out);
}

TEST_F(ComponentTest, EveryKeyGetsAHandlerIdOfItsOwnThatThePageKeepsAsItIs) {
  // The keys are picked to collide under a careless scheme. An HTML parser turns a carriage return
  // into a line feed, and a NUL in an attribute into U+FFFD, so those pairs would become one id in
  // the page. The literal "x#1" competes with the id of the second "x", and "%2F" with the escape
  // of "/". The length 3 keeps the bytes after the NUL in the string.
  const std::vector<std::string> keys = {"x",
                                         "a/b",
                                         "x",
                                         "a\rb",
                                         "a\nb",
                                         std::string("a\0b", 3),
                                         "a\xEF\xBF\xBD"
                                         "b",
                                         "x#1",
                                         "%2F"};
  std::vector<std::string> opened;
  ListState state{rx::Signal<std::vector<std::string>>(keys), &opened};
  rt.root().provide(state);
  kq_log::Capture capture;
  renderer.set_visible(true);
  renderer.mount(MixedList);
  ex.run_until_idle();

  std::vector<std::string> ids;
  click_handlers(*renderer.tree(), ids);
  // Nine keys plus the row inside Nest give ten handlers; a missing one would shift the indexes
  // used below.
  ASSERT_EQ(ids.size(), keys.size() + 1);
  for (const auto& id : ids) {
    // Printable ASCII only: nothing the HTML parser would rewrite in an attribute.
    EXPECT_TRUE(std::ranges::all_of(id, [](char c) { return c > 0x20 && c < 0x7F; })) << id;
    click(id);
  }
  // Callbacks receive the original key, not its escaped form, so the expected log is the key list
  // itself with the nested row last.
  std::vector<std::string> expected = keys;
  expected.push_back("b in a");
  EXPECT_EQ(opened, expected);  // each row's own handler, the repeated "x" included
  EXPECT_EQ(ids[1], "root/a%2Fb/open:click");
  EXPECT_EQ(ids[2], "root/x#1/open:click");  // the second "x" by its position among the "x"

  // Rendered again, the same rows keep their ids; the repeated key was reported once.
  in_turn([&] { state.keys.set(std::vector<std::string>(keys)); });
  std::vector<std::string> again;
  click_handlers(*renderer.tree(), again);
  EXPECT_EQ(again, ids);
  const auto events = capture.events();
  EXPECT_EQ(std::ranges::count_if(events,
                                  [](const kq_log::Captured& e) {
                                    return e.message == "two children with the same key";
                                  }),
            1);
  EXPECT_TRUE(
      capture.contains("WARN kq_web::component: two children with the same key "
                       "parent=\"root\" key=\"x\""))
      << ::testing::PrintToString(capture.lines());
}

// --- signal-driven renders, reuse of unchanged subtrees, pushing ---

struct Clock {
  rx::Signal<int> seconds;
  rx::Signal<std::string> title;
};

NodePtr ClockText(const NoProps&) {
  count_render();
  return Element("span").text(std::to_string(rx::use_context<Clock>().seconds.get())).build();
}

NodePtr Title(const NoProps&) {
  count_render();
  return Element("h1").text(rx::use_context<Clock>().title.get()).build();
}

// Reads no signal of its own, so a changed signal renders the child that read it and leaves the
// count for "root" alone.
NodePtr Page(const NoProps&) {
  count_render();
  return Element("main").child(child(Title, "title")).child(child(ClockText, "clock")).build();
}

TEST_F(ComponentTest, OnlyWhatReadAChangedSignalRendersAndTheRestIsReused) {
  // The title holds angle brackets so that the expected markup also shows text being escaped.
  Clock c{rx::Signal<int>(0), rx::Signal<std::string>("<Day>")};
  rt.root().provide(c);
  renderer.set_visible(true);
  renderer.mount(Page);
  ex.run_until_idle();
  EXPECT_EQ(html(), "<main><h1>&lt;Day&gt;</h1><span>0</span></main>");
  // The first step leads from the renderer's tree to main, the second to its h1. Holding the
  // pointer keeps the node alive, so an equal address later means the same node and not a new one
  // in reused memory.
  const NodePtr title_before = renderer.tree()->children()[0]->children()[0];
  in_turn([&] { c.seconds.set(1); });
  EXPECT_EQ(html(), "<main><h1>&lt;Day&gt;</h1><span>1</span></main>");
  EXPECT_EQ(renders["root"], 1);
  EXPECT_EQ(renders["root/title"], 1);
  EXPECT_EQ(renders["root/clock"], 2);
  EXPECT_EQ(renderer.tree()->children()[0]->children()[0], title_before);  // shared, not rebuilt
  // One push comes from the mount and one from the changed second, numbered 1 and 2.
  ASSERT_EQ(host.applied().size(), 2u);
  EXPECT_EQ(host.applied()[1].sequence, 2u);
}

TEST_F(ComponentTest, MarkupIsPushedOnlyWhenChangedAndOnlyWhileVisible) {
  Clock c{rx::Signal<int>(0), rx::Signal<std::string>("t")};
  rt.root().provide(c);
  renderer.mount(Page);  // the window starts hidden: rendered, not pushed
  ex.run_until_idle();
  EXPECT_TRUE(host.applied().empty());
  EXPECT_EQ(renders["root"], 1);

  renderer.set_visible(true);
  ex.run_until_idle();
  ASSERT_EQ(host.applied().size(), 1u);
  EXPECT_EQ(host.applied()[0],
            (web_host::Rendering{web_host::Markup("<main><h1>t</h1><span>0</span></main>"), 1}));

  in_turn([&] { c.seconds.set(0); });  // renders again, same markup: nothing pushed
  EXPECT_EQ(renders["root/clock"], 2);
  EXPECT_EQ(host.applied().size(), 1u);

  renderer.set_visible(false);
  // Five turns rather than one, so that a render for each hidden change would show in the counts.
  // Once visible, the clock goes from 2 renders to 3 and shows 5 at once.
  for (int s = 1; s <= 5; ++s) in_turn([&] { c.seconds.set(s); });
  in_turn([&] { c.title.set("u"); });
  EXPECT_EQ(renders["root/clock"], 2);  // nothing renders while hidden
  EXPECT_EQ(host.applied().size(), 1u);

  renderer.set_visible(true);
  ex.run_until_idle();
  EXPECT_EQ(renders["root/clock"], 3);
  EXPECT_EQ(renders["root/title"], 2);
  ASSERT_EQ(host.applied().size(), 2u);
  // The sequence is 2, so neither the render with the same markup nor the hidden changes used up a
  // number.
  EXPECT_EQ(host.applied()[1],
            (web_host::Rendering{web_host::Markup("<main><h1>u</h1><span>5</span></main>"), 2}));
}

// At start-up the web view comes after the tray: the tree mounts and renders with no host, and
// the host, once attached, gets the newest rendering once and the page's events.
TEST(RendererWithoutAHostYet, AttachingPushesTheNewestRenderingOnce) {
  kq_runtime::clock::ManualClock clock;
  kq_runtime::executor::Executor ex{clock};
  rx::Runtime rt{ex};
  web_host::FakeWebHost host;  // outlives the renderer, as the host must
  render::Renderer renderer{rt};
  std::map<std::string, int> renders;
  // Page counts its renders and no fixture is in use here, so the pointer has to be set before the
  // mount; the last line clears it.
  g_renders = &renders;
  Clock c{rx::Signal<int>(0), rx::Signal<std::string>("t")};
  rt.root().provide(c);
  renderer.set_visible(true);
  renderer.mount(Page);
  for (int s = 1; s <= 3; ++s) {
    ex.post([&c, s] { c.seconds.set(s); });
    ex.run_until_idle();
  }
  // The tree was rendered, but with no host nothing was pushed, and the sequence is still 0.
  EXPECT_EQ(renderer.sequence(), 0u);

  // The push happens within attach: the next check passes without the executor having run.
  renderer.attach(host);
  ASSERT_EQ(host.applied().size(), 1u);
  EXPECT_EQ(host.applied()[0],
            (web_host::Rendering{web_host::Markup("<main><h1>t</h1><span>3</span></main>"), 1}));
  ex.post([&c] { c.seconds.set(4); });
  ex.run_until_idle();
  ASSERT_EQ(host.applied().size(), 2u);
  EXPECT_EQ(host.applied()[1].sequence, 2u);
  // Events from the page reach the renderer (an unknown handler is dropped, not a crash).
  EXPECT_TRUE(host.send(web_host::PageEvent{html::Event::Click, "nothing", "", 2}));
  g_renders = nullptr;
}

// The id attribute matters: it gives a patch a way to name this element, which the span of
// ClockText lacks.
NodePtr ClockFooter(const NoProps&) {
  return Element("footer")
      .attr("id", "clock")
      .text(std::to_string(rx::use_context<Clock>().seconds.get()))
      .build();
}

NodePtr PageWithFooter(const NoProps&) {
  return Element("main").child(child(Title, "title")).child(child(ClockFooter, "clock")).build();
}

// The first push has nothing to build on, so its base is 0 and it has no patches. The second names
// push 1 as its base, and still carries the whole markup beside the patch.
TEST_F(ComponentTest, APushCarriesPatchesAgainstThePushBeforeWhenAnElementCanBeNamed) {
  Clock c{rx::Signal<int>(0), rx::Signal<std::string>("t")};
  rt.root().provide(c);
  renderer.set_visible(true);
  renderer.mount(PageWithFooter);
  ex.run_until_idle();
  in_turn([&] { c.seconds.set(1); });
  ASSERT_EQ(host.applied().size(), 2u);
  EXPECT_EQ(host.applied()[0].base, 0u);
  EXPECT_TRUE(host.applied()[0].patches.empty());
  const web_host::Rendering& second = host.applied()[1];
  EXPECT_EQ(second.html.str(), "<main><h1>t</h1><footer id=\"clock\">1</footer></main>");
  EXPECT_EQ(second.base, 1u);
  // The patch finds the element by its id, gives its tag and replaces it whole; the h1 is not
  // mentioned because it did not change.
  EXPECT_EQ(second.patches,
            (std::vector<diff::Patch>{{{"i:clock"}, "footer", "<footer id=\"clock\">1</footer>"}}));
}

struct Shown {
  rx::Signal<NodePtr> tree;
};

// Returns the tree from the signal as it is, which lets a test put a hand-built tree through the
// renderer.
NodePtr ShownTree(const NoProps&) {
  return rx::use_context<Shown>().tree.get();
}

TEST_F(ComponentTest, APushHappensExactlyWhenTheMarkupChangesAndCarriesItUnmade) {
  // Each tree is built anew, so nothing is shared between the two renderings of a case.
  using Make = std::function<NodePtr()>;
  // Returns a function that builds the page on each call. It captures string views by value, which
  // is sound because the arguments are literals and outlive the cases.
  auto row = [](std::string_view handler, std::string_view cls, std::string_view text,
                bool disabled, std::string_view key) {
    return [=] {
      return Element("main")
          .child(Element("div")
                     .child(Element("button")
                                .key(key)
                                .attr("class", cls)
                                .flag("disabled", disabled)
                                .on(html::Event::Click, handler)
                                .text(text)
                                .build())
                     .build())
          .child(Element("footer").attr("id", "clock").text("0:00").build())
          .build();
    };
  };
  const Make plain = row("start", "a", "Go", false, "k");
  auto pair = [](std::string_view second) {
    return [=] {
      return html::fragment({Element("p").text("one").build(), Element("p").text(second).build()});
    };
  };
  struct Case {
    const char* name;
    Make before;
    Make after;
    bool pushed;
  };
  // Each case that starts from the plain page and expects a push changes one thing in it, so a
  // failure names the kind of difference that was missed. The cases without a push build equal
  // markup from separate nodes, which comparing addresses would wrongly call a change.
  const std::vector<Case> cases = {
      {"the same page built anew", plain, plain, false},
      {"a handler id", plain, row("stop", "a", "Go", false, "k"), true},
      {"an attribute value", plain, row("start", "b", "Go", false, "k"), true},
      {"a boolean attribute", plain, row("start", "a", "Go", true, "k"), true},
      {"a text", plain, row("start", "a", "Stop", false, "k"), true},
      {"a key", plain, row("start", "a", "Go", false, "j"), true},
      {"the same page wrapped in fragments", plain,
       [&] {
         // Fragments and the empty node add no markup of their own, so this differs from the plain
         // page in tree shape alone.
         return html::fragment({html::fragment({plain()}), html::nothing()});
       },
       false},
      {"the root's tag", plain, [] { return Element("section").build(); }, true},
      {"two root elements built anew", pair("two"), pair("two"), false},
      {"two root elements, a text", pair("two"), pair("three"), true},
  };
  Shown shown{rx::Signal<NodePtr>(html::nothing())};
  rt.root().provide(shown);
  renderer.set_visible(true);
  renderer.mount(ShownTree);
  for (const Case& c : cases) {
    in_turn([&] { shown.tree.set(c.before()); });
    // Counted after the starting tree is set, because that step may or may not push, depending on
    // where the case before ended.
    const size_t pushes = host.applied().size();
    const NodePtr after = c.after();
    in_turn([&] { shown.tree.set(after); });
    ASSERT_EQ(host.applied().size(), pushes + (c.pushed ? 1 : 0)) << c.name;
    if (!c.pushed) continue;
    const web_host::Rendering& pushed = host.applied().back();
    EXPECT_EQ(pushed.sequence, renderer.sequence()) << c.name;
    // Has to come before the call to str, which needs the text made. It shows that the renderer
    // decided to push without writing out the markup.
    EXPECT_FALSE(pushed.html.made()) << c.name;
    EXPECT_EQ(pushed.html.str(), html::to_html(*after)) << c.name;
  }
}

// --- context, scopes, effects and typed events ---

struct Theme {
  std::string name;
};

NodePtr ThemeLabel(const NoProps&) {
  return Element("i").text(rx::use_context<Theme>().name).build();
}

// The theme is provided once, on this component's own scope. The label below it finds "dark",
// while its sibling in Shell is outside that scope and finds "light".
NodePtr Themed(const NoProps&) {
  rx::use_once([] { rx::provide_context(Theme{"dark"}); });
  return Element("div").child(child(ThemeLabel, "label")).build();
}

NodePtr Shell(const NoProps&) {
  return Element("div").child(child(ThemeLabel, "outer")).child(child(Themed, "inner")).build();
}

TEST_F(ComponentTest, ContextValuesAreFoundNearestFirst) {
  rt.root().provide(Theme{"light"});
  renderer.set_visible(true);
  renderer.mount(Shell);
  // Read without running the executor, so this also relies on mount doing the first render before
  // it returns.
  EXPECT_EQ(html(), "<div><i>light</i><div><i>dark</i></div></div>");
}

struct FormState {
  std::vector<std::string>* log;
  rx::Signal<bool> show_field;
};

// Logs its render, its effect and its end, so the log gives their order. The signal's handle is
// captured by value in the closures, which run after this function has returned.
NodePtr Field(const NoProps&) {
  auto* log = rx::use_context<FormState>().log;
  auto text = rx::use_signal(std::string());
  // Reading the signal inside the effect subscribes it, so the effect runs again when the text
  // changes.
  rx::use_effect([log, text] { log->push_back("effect sees '" + text.get() + "'"); });
  // Registered on the first render alone; otherwise each render would add one more cleanup and the
  // end of the scope would log several lines.
  rx::use_once([log] {
    rx::Runtime::current().scope().on_cleanup([log] { log->push_back("field scope ended"); });
  });
  log->push_back("render '" + text.get() + "'");
  return Element("input")
      .attr("value", text.get())
      .on(html::Event::Input,
          component::on_input("text", [text](const std::string& v) { text.set(v); }))
      .build();
}

NodePtr Form(const NoProps&) {
  auto& s = rx::use_context<FormState>();
  // A null child adds nothing to the form, and leaving the field out ends its instance.
  return Element("form").child(s.show_field.get() ? child(Field, "field") : nullptr).build();
}

TEST_F(ComponentTest, EffectsRunAfterTheRenderAndInstancesEndWithTheirScope) {
  std::vector<std::string> log;
  FormState state{&log, rx::Signal<bool>(true)};
  rt.root().provide(state);
  renderer.set_visible(true);
  renderer.mount(Form);
  ex.run_until_idle();
  EXPECT_EQ(log, (std::vector<std::string>{"render ''", "effect sees ''"}));

  log.clear();
  host.send(web_host::PageEvent{html::Event::Input, "root/field/text:input", "hi", 1});
  host.send(web_host::PageEvent{html::Event::Click, "root/field/text:input", "", 1});  // wrong kind
  ex.run_until_idle();
  // On a change the effect runs ahead of the render, the reverse of the first time, when the
  // render had to create the effect.
  EXPECT_EQ(log, (std::vector<std::string>{"effect sees 'hi'", "render 'hi'"}));
  EXPECT_EQ(html(), "<form><input value=\"hi\" data-kq-input=\"root/field/text:input\"></form>");

  log.clear();
  in_turn([&] { state.show_field.set(false); });
  // The field had rendered twice by now, yet its cleanup runs once.
  EXPECT_EQ(log, (std::vector<std::string>{"field scope ended"}));
  EXPECT_EQ(html(), "<form></form>");
}

// --- the shape of the application's root: state made on the first render, a consumer task fed by
// a channel, a memo of a key and an effect that sends a command whenever the key changes ---

struct Settings {
  std::string url;
  int poll_seconds = 30;
  bool operator==(const Settings&) const = default;
};

struct AppState {
  rx::Signal<Settings> settings;
  rx::Signal<std::optional<std::string>> token;
};

// Carries the command log in and the signals out: App makes its state itself and copies it to
// state_out so that the test can change it.
struct Launch {
  std::vector<std::string>* commands;
  AppState* state_out;
};

// Takes the receiver by value, so it lives in the coroutine's own frame after App has returned.
// The loop ends when recv gives an empty optional.
kq_runtime::task::Task<void> consumer(kq_runtime::channel::Receiver<int> rx,
                                      std::vector<std::string>* commands) {
  while (auto cmd = co_await rx.recv()) commands->push_back("reconnect " + std::to_string(*cmd));
}

NodePtr App(const NoProps&) {
  auto& launch = rx::use_context<Launch>();
  // The function given to use runs on the first render; later renders get a reference to the same
  // stored state, so the signals keep their values.
  auto& state = rx::Hooks::current().use<AppState>([] {
    return AppState{rx::Signal<Settings>(Settings{" https://x.test// ", 30}),
                    rx::Signal<std::optional<std::string>>(std::nullopt)};
  });
  // The channel and its consumer task are made together, once. Doing this on each render would
  // start another consumer and leave the effect sending to a different one.
  auto& sender = rx::Hooks::current().use<std::optional<kq_runtime::channel::Sender<int>>>([&] {
    auto [tx, rx_] = kq_runtime::channel::channel<int>();
    kq_runtime::task::spawn(rx::Runtime::current().executor(),
                            consumer(std::move(rx_), launch.commands));
    return std::optional<kq_runtime::channel::Sender<int>>(std::move(tx));
  });
  auto key = rx::use_memo([&state] {
    std::string url = state.settings.get().url;
    while (!url.empty() && (url.back() == '/' || url.back() == ' ')) url.pop_back();
    while (!url.empty() && url.front() == ' ') url.erase(url.begin());
    return std::make_pair(url, state.token.get());
  });
  // A plain stored int rather than a signal, so raising it in the effect causes no render. The
  // pointer stays usable because the value lives in the hook's storage.
  auto* count = &rx::Hooks::current().use<int>([] { return 0; });
  // Depends on the memo alone, so it runs on the first render and then when the trimmed url or the
  // token differs. The sender is copied into the closure.
  rx::use_effect([key, count, tx = *sender] {
    (void)key.get();
    tx.send(++*count);
  });
  *launch.state_out = state;
  return Element("p").text(state.settings.get().url).build();
}

TEST_F(ComponentTest, TheRootWiresStateTasksAndEffectsOnItsFirstRender) {
  std::vector<std::string> commands;
  AppState state;
  rt.root().provide(Launch{&commands, &state});
  // The renderer is never made visible here: the first render, its effect and the consumer task
  // run all the same.
  renderer.mount(App);
  ex.run_until_idle();
  EXPECT_EQ(commands, (std::vector<std::string>{"reconnect 1"}));
  // The url loses its spaces and slashes and the interval goes from 30 to 600, but the trimmed key
  // is the same, so no command follows.
  in_turn([&] { state.settings.set(Settings{"https://x.test", 600}); });  // same key
  in_turn([&] { state.token.set(std::nullopt); });
  EXPECT_EQ(commands, (std::vector<std::string>{"reconnect 1"}));
  // Both signals change in one turn. The new token alters the key, the trailing slash does not,
  // and the effect runs once, sending 2.
  in_turn([&] {
    state.token.set("t0k3n");
    state.settings.set(Settings{"https://x.test/", 30});
  });
  EXPECT_EQ(commands, (std::vector<std::string>{"reconnect 1", "reconnect 2"}));
}

}  // namespace
}  // namespace kq_web
