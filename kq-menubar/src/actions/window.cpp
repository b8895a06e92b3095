#include <kq_log/log.h>
#include <kq_menubar/actions/ctx.h>
#include <kq_menubar/actions/window.h>
#include <kq_runtime/executor.h>

#include <chrono>
#include <utility>
#include <vector>

namespace kq_menubar::actions {

namespace {

using namespace std::chrono_literals;

// How long after a show the window must have the focus before it is asked again, once.
constexpr auto kRefocusDelay = 80ms;

// Window systems may refuse a focus request that arrives while the window is still being mapped:
// one more request a moment later catches that. Holds its own handle of the window.
Task<void> refocus(Window window) {
  co_await kq_runtime::task::sleep_for(kRefocusDelay);
  if (window->visible() && !window->key()) {
    KQ_LOG_INFO(kTarget, "window not focused after show; asking again");
    window->request_focus();
  }
}

}  // namespace

void Ctx::show(uint8_t tab) {
  shared.tab.set(tab);
  window->show();
  window->request_focus();
  KQ_LOG_INFO(kTarget, "window shown", kq_log::flag("visible", window->visible()),
              kq_log::flag("focused", window->key()));
  auto* executor = kq_runtime::executor::Executor::current();
  kq_runtime::task::spawn(*executor, refocus(window));
  shared.window_open.set(true);
  request_poll();
}

void Ctx::toggle_at(double x, double y) {
  if (window->visible()) {
    window->hide();
    shared.window_open.set(false);
    return;
  }
  const std::vector<window::MonitorArea> monitors = window->monitors();
  const window::Screen screen{window->backing_scale_factor(), window->main_display_height(),
                              monitors};
  std::optional<window::Point> top_left = window::place_under({x, y}, screen);
  // A click point that is no point at all leaves the window where it was, or centres it when it
  // has never been placed.
  if (!top_left && !*placed_) top_left = window::centred(screen);
  if (top_left) {
    *placed_ = true;
    // After the show, as the window system expects a move of a window it maps: the action has
    // moved on by the time it runs, so the job keeps its own handle of the window.
    kq_runtime::executor::Executor::current()->defer(
        [w = window, p = *top_left] { w->move_top_left(p); });
  }
  show(state::kTabOverview);
}

void Ctx::open_booking(BookChoice choice) {
  shared.book_choice.set(std::move(choice));
  show(state::kTabBook);
}

}  // namespace kq_menubar::actions
