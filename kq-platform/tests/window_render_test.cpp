// The renderer follows the window through its visibility handler, whatever hides the window.
#include <gtest/gtest.h>
#include <kq_platform/fake_window.h>
#include <kq_runtime/clock.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_web/component.h>
#include <kq_web/render.h>
#include <kq_web/web_host.h>

#include <array>
#include <functional>
#include <string>

namespace kq_platform::fake_window {
namespace {

namespace rx = kq_runtime::reactive;
using kq_web::html::Element;
using kq_web::html::NodePtr;

NodePtr Counter(const kq_web::component::NoProps&) {
  return Element("p").text(std::to_string(rx::use_context<rx::Signal<int>>().get())).build();
}

TEST(WindowRender, NothingIsPushedWhileTheWindowIsHiddenByAnyMeans) {
  kq_runtime::clock::ManualClock clock;
  kq_runtime::executor::Executor ex{clock};
  rx::Runtime rt{ex};
  kq_web::web_host::FakeWebHost host;
  kq_web::render::Renderer renderer{rt, host};
  FakeWindow window;
  window.set_visibility_handler([&](bool visible) { renderer.set_visible(visible); });
  // The application's own handler, as its focus handling installs it: hides on a focus loss.
  window.set_event_handler([&](WindowEvent e) {
    if (e == WindowEvent::FocusLost && window.visible()) window.hide();
  });
  rx::Signal<int> count(0);
  rt.root().provide(count);
  renderer.mount(Counter);  // the window starts hidden
  ex.run_until_idle();
  EXPECT_TRUE(host.applied().empty());

  auto set = [&](int n) {
    ex.post([&, n] { count.set(n); });
    ex.run_until_idle();
  };
  auto last = [&] {
    return host.applied().empty() ? std::string() : host.applied().back().html.str();
  };

  window.show();
  ex.run_until_idle();
  EXPECT_EQ(last(), "<p>0</p>");
  set(1);
  EXPECT_EQ(last(), "<p>1</p>");

  // Hidden by the close request, by a focus loss and by hide(): each time nothing is pushed
  // until the window shows again, and then once.
  const auto hides = std::to_array<std::function<void()>>({
      [&] { window.request_close(); },
      [&] {
        window.request_focus();
        window.set_key(false);
      },
      [&] { window.hide(); },
  });
  int n = 1;
  for (const auto& hide : hides) {
    hide();
    ASSERT_FALSE(window.visible());
    const size_t pushes = host.applied().size();
    set(++n);
    set(++n);
    EXPECT_EQ(host.applied().size(), pushes);
    window.show();
    ex.run_until_idle();
    EXPECT_EQ(host.applied().size(), pushes + 1);
    EXPECT_EQ(last(), "<p>" + std::to_string(n) + "</p>");
  }
}

}  // namespace
}  // namespace kq_platform::fake_window
