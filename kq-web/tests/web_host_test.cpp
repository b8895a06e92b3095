/*
 * Checks FakeWebHost: which renderings it records as applied while shown or hidden, and whether
 * send() finds a handler for a page event.
 */
#include <gtest/gtest.h>
#include <kq_web/web_host.h>

namespace kq_web::web_host {
namespace {

TEST(FakeWebHost, KeepsOnlyTheNewestRenderingWhileHiddenAndAppliesItOnShow) {
  FakeWebHost host;
  host.push({Markup("<p>1</p>"), 1});
  host.set_shown(false);
  host.push({Markup("<p>2</p>"), 2});
  host.push({Markup("<p>3</p>"), 3});
  EXPECT_EQ(host.applied().size(), 1u);
  host.set_shown(true);
  // Showing it again must not apply anything twice: the count stays at 2, for renderings 1 and 3.
  host.set_shown(true);
  ASSERT_EQ(host.applied().size(), 2u);
  EXPECT_EQ(host.applied().back(), (Rendering{Markup("<p>3</p>"), 3}));
  EXPECT_FALSE(host.pending());
}

TEST(FakeWebHost, DeliversEventsToTheCurrentHandler) {
  FakeWebHost host;
  const PageEvent event{html::Event::Input, "name", "abc", 7};
  EXPECT_FALSE(host.send(event));
  std::vector<PageEvent> seen;
  host.set_event_handler([&](const PageEvent& e) {
    seen.push_back(e);
    host.set_event_handler(nullptr);  // replacing itself is safe
  });
  EXPECT_TRUE(host.send(event));
  // The handler removed itself during the first send, so this one finds none.
  EXPECT_FALSE(host.send(event));
  EXPECT_EQ(seen, std::vector<PageEvent>{event});
}

}  // namespace
}  // namespace kq_web::web_host
