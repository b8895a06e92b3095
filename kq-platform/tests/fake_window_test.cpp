/*
 * Checks a window fake through the three traces it leaves: the events its handler gets, the
 * visibility reports and the list of recorded calls. Tests drive it with the program's own calls
 * and with setters that play the desktop's part, such as minimising or refusing focus.
 */
#include <gtest/gtest.h>
#include <kq_platform/fake_window.h>

namespace kq_platform::fake_window {
namespace {

TEST(FakeWindow, FocusIsGrantedOnlyToAVisibleWindowThatIsNotMinimised) {
  FakeWindow window;
  std::vector<WindowEvent> events;
  window.set_event_handler([&](WindowEvent e) { events.push_back(e); });

  window.request_focus();  // hidden
  EXPECT_FALSE(window.key());
  window.show();
  EXPECT_FALSE(window.key());  // showing alone does not focus
  window.set_minimised(true);
  window.request_focus();
  EXPECT_FALSE(window.key());
  window.set_minimised(false);
  window.refuse_focus(true);
  window.request_focus();
  EXPECT_FALSE(window.key());
  window.refuse_focus(false);
  window.request_focus();
  EXPECT_TRUE(window.key());
  window.request_focus();  // no second event
  window.hide();
  EXPECT_FALSE(window.key());
  // Four of the five requests leave no event: hidden, minimised, refused and already focused.
  // Hiding the focused window is what reports the loss.
  EXPECT_EQ(events, (std::vector<WindowEvent>{WindowEvent::FocusGained, WindowEvent::FocusLost}));
  // Refused and redundant requests are recorded as well, while set_minimised and refuse_focus
  // leave no entry.
  EXPECT_EQ(window.calls(),
            (std::vector<std::string>{"request_focus", "show", "request_focus", "request_focus",
                                      "request_focus", "request_focus", "hide"}));
}

TEST(FakeWindow, CloseRequestOnlyHidesAndIsReported) {
  FakeWindow window;
  std::vector<WindowEvent> events;
  std::vector<bool> visibility;
  window.set_event_handler([&](WindowEvent e) {
    events.push_back(e);
    // A focus loss arrives once the window is hidden, so a handler that hides on focus loss
    // sees a hidden window here.
    if (e == WindowEvent::FocusLost) {
      EXPECT_FALSE(window.visible());
    }
  });
  window.set_visibility_handler([&](bool v) { visibility.push_back(v); });
  window.show();
  window.set_key(true);
  window.request_close();
  EXPECT_FALSE(window.visible());
  // The focus loss comes before the close request, which is reported last.
  EXPECT_EQ(events, (std::vector<WindowEvent>{WindowEvent::FocusGained, WindowEvent::FocusLost,
                                              WindowEvent::CloseRequested}));
  window.show();  // still usable
  EXPECT_TRUE(window.visible());
  window.show();  // no change, no report
  window.hide();
  // Entries are changes, not calls: show, close, show, hide. The second show in a row adds
  // nothing.
  EXPECT_EQ(visibility, (std::vector<bool>{true, false, true, false}));
}

TEST(FakeWindow, RecordsMovesAndReportsItsDisplay) {
  FakeWindow window({"Hourvane", 380, 560});
  window.set_scale(2);
  window.set_display_height(900);
  window.move_top_left({190.5, 876});
  EXPECT_EQ(window.top_left(), (Point{190.5, 876}));
  EXPECT_EQ(window.calls().back(), "move 190.5,876");
  EXPECT_EQ(window.backing_scale_factor(), 2);
  EXPECT_EQ(window.main_display_height(), 900);
  EXPECT_EQ(window.settings().title, "Hourvane");
}

}  // namespace
}  // namespace kq_platform::fake_window
