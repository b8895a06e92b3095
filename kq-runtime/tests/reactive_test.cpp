/*
 * Checks the reactive layer through the order and number of times that callbacks run. Signals hold
 * values, memos derive from them, and effects and render trackers react; reading one of them
 * inside a callback subscribes that callback. Writes collect during an executor turn and are
 * settled by a flush at its end, so the tests write inside `in_turn` and count afterwards. Scopes
 * own what is created while a `ScopeGuard` names them, and ending a scope stops its effects, memos
 * and tasks. Later tests cover hooks, contexts and handles that outlive their scope or runtime.
 */
#include <gtest/gtest.h>
#include <kq_log/capture.h>
#include <kq_runtime/reactive.h>
#include <kq_runtime/task.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kq_runtime::reactive {
namespace {

// The member order matters: `ex` refers to `clock` and `rt` to `ex`, and destruction runs in
// reverse. Tests never pass `rt` to a signal or effect; these find the runtime by themselves, so
// it must exist before they are made.
struct ReactiveTest : ::testing::Test {
  clock::ManualClock clock;
  executor::Executor ex{clock};
  Runtime rt{ex};

  // Runs `f` as work of one executor turn, then lets the turn end (and flush).
  template <class F>
  void in_turn(F f) {
    ex.post(std::move(f));
    ex.run_until_idle();
  }
};

TEST_F(ReactiveTest, SeveralWritesInOneTurnGiveOneEffectRun) {
  Signal<int> a(1), b(10);
  std::vector<int> runs;
  create_effect([&] { runs.push_back(a.get() + b.get()); });
  ex.run_until_idle();
  EXPECT_EQ(runs, (std::vector<int>{11}));
  in_turn([&] {
    a.set(2);
    b.set(20);
    a.set(3);
  });
  // One run with the final values, 3 + 20 = 23; the intermediate 2 is never seen.
  EXPECT_EQ(runs, (std::vector<int>{11, 23}));
  // set always notifies, also with an equal value.
  in_turn([&] { a.set(3); });
  EXPECT_EQ(runs, (std::vector<int>{11, 23, 23}));
}

TEST_F(ReactiveTest, AMemoThatRecomputesToAnEqualValueWakesNobody) {
  Signal<int> n(4);
  int computed = 0;
  Memo<bool> even([&] {
    ++computed;
    return n.get() % 2 == 0;
  });
  EXPECT_EQ(computed, 1);  // computed at creation
  int effect_runs = 0;
  create_effect([&] {
    (void)even.get();
    ++effect_runs;
  });
  ex.run_until_idle();
  EXPECT_EQ(effect_runs, 1);
  // The memo runs again, since its input was written, but gets true as before, so the effect stays
  // asleep. With 7 it turns false and both run.
  in_turn([&] { n.set(6); });  // still even
  EXPECT_EQ(computed, 2);
  EXPECT_EQ(effect_runs, 1);
  in_turn([&] { n.set(7); });
  EXPECT_EQ(computed, 3);
  EXPECT_EQ(effect_runs, 2);
}

TEST_F(ReactiveTest, AMemoReadWhileDirtyIsFresh) {
  Signal<int> n(1);
  Memo<int> twice([&] { return n.get() * 2; });
  std::vector<int> seen;
  in_turn([&] {
    n.set(5);
    // Read in the same turn as the write, before the flush: the memo recomputes on demand and
    // gives 10, not the stale 2.
    seen.push_back(twice.get());
  });
  EXPECT_EQ(seen, (std::vector<int>{10}));
}

TEST_F(ReactiveTest, AMemoOverAMemoReadBeforeTheFlushIsFresh) {
  Signal<int> n(1);
  Memo<int> parity([&] { return n.get() % 2; });
  int label_runs = 0;
  Memo<std::string> label([&] {
    ++label_runs;
    return parity.get() == 0 ? std::string("even") : std::string("odd");
  });
  std::vector<std::string> seen;
  in_turn([&] {
    n.set(4);
    seen.push_back(label.get());
    n.set(6);  // the parity stays: nothing downstream recomputes
    seen.push_back(label.get());
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"even", "even"}));
  // One run at creation ("odd") and one for the first read after 4. After 6 `parity` is recomputed
  // to 0 again, so `label` keeps its text without running.
  EXPECT_EQ(label_runs, 2);
}

TEST_F(ReactiveTest, UntrackedReadsDoNotSubscribe) {
  Signal<int> tracked(0), peeked(0), untracked(0);
  int runs = 0;
  // Three ways to read, of which only the plain `get` subscribes: later writes to `peeked` and
  // `untracked` leave `runs` at 1.
  create_effect([&] {
    (void)tracked.get();
    (void)peeked.peek();
    (void)untrack([&] { return untracked.get(); });
    ++runs;
  });
  ex.run_until_idle();
  in_turn([&] { peeked.set(1); });
  in_turn([&] { untracked.set(1); });
  EXPECT_EQ(runs, 1);
  in_turn([&] { tracked.set(1); });
  EXPECT_EQ(runs, 2);
}

TEST_F(ReactiveTest, SubscriptionsAreWhatTheLastRunRead) {
  Signal<bool> use_a(true);
  Signal<int> a(0), b(0);
  int runs = 0;
  // Each run replaces the subscriptions of the one before. The first reads `use_a` and `a`, so
  // writing `b` does nothing; once `use_a` is false the run reads `b`, and `a` no longer counts.
  create_effect([&] {
    ++runs;
    (void)(use_a.get() ? a.get() : b.get());
  });
  ex.run_until_idle();
  in_turn([&] { b.set(1); });
  EXPECT_EQ(runs, 1);
  in_turn([&] { use_a.set(false); });
  EXPECT_EQ(runs, 2);
  in_turn([&] { a.set(1); });  // no longer read
  EXPECT_EQ(runs, 2);
  in_turn([&] { b.set(2); });
  EXPECT_EQ(runs, 3);
}

TEST_F(ReactiveTest, AnEffectWritingASignalWakesItsReadersInTheSameFlush) {
  Signal<int> source(1), doubled(0);
  std::vector<std::string> log;
  create_effect([&] {
    log.push_back("double");
    doubled.set(source.get() * 2);
  });
  create_effect([&] { log.push_back("show " + std::to_string(doubled.get())); });
  ex.run_once();  // one turn settles everything
  // "show" appears once with 2 and never with 0, because the write by the first effect lands
  // before the second one runs.
  EXPECT_EQ(log, (std::vector<std::string>{"double", "show 2"}));
  log.clear();
  in_turn([&] { source.set(5); });
  EXPECT_EQ(log, (std::vector<std::string>{"double", "show 10"}));
}

TEST_F(ReactiveTest, AWriteCycleIsCutAfterTheBoundAndLogged) {
  kq_log::Capture capture;
  Signal<int> counter(0);
  // Reads and writes the same signal, so each run wakes itself again. Starting from 0 and adding
  // one per pass, the counter ends equal to the number of passes allowed in a turn.
  create_effect([&] { counter.set(counter.get() + 1); });
  // Must be a single turn: `run_until_idle` would not come to an end, as the cycle leaves work for
  // the turn after.
  ex.run_once();
  EXPECT_EQ(counter.peek(), Runtime::kMaxPasses);
  EXPECT_TRUE(capture.contains("ERROR kq_runtime::reactive: reactive updates did not settle"));
  EXPECT_TRUE(ex.ready_now());  // the rest waits for the next turn instead of hanging this one
}

TEST_F(ReactiveTest, FlushOrderIsMemosThenEffectsThenRenders) {
  Signal<int> s(0);
  std::vector<std::string> log;
  // The tracker, the effect and the memo are created in the reverse of the expected flush order,
  // so the result can't come from creation order.
  RenderTracker render([&] { log.push_back("render dirty"); });
  rt.set_render_hook([&] { log.push_back("render hook"); });
  render.track([&] { (void)s.get(); });
  create_effect([&] {
    (void)s.get();
    log.push_back("effect");
  });
  Memo<int> m([&] {
    log.push_back("memo");
    return s.get();
  });
  create_effect([&] { (void)m.get(); });
  ex.run_until_idle();
  // Drops the lines of the first runs, leaving just those of the flush under test.
  log.clear();
  in_turn([&] { s.set(1); });
  EXPECT_EQ(log, (std::vector<std::string>{"memo", "effect", "render dirty", "render hook"}));
}

TEST_F(ReactiveTest, DisposingAScopeStopsWhatItOwns) {
  Signal<int> s(0);
  int runs = 0;
  int cleanups = 0;
  auto child = rt.root().make_child();
  {
    // Makes `child` the current scope, so the effect below belongs to it and not to the root.
    ScopeGuard guard(*child);
    create_effect([&] {
      (void)s.get();
      ++runs;
    });
    child->on_cleanup([&] { ++cleanups; });
  }
  ex.run_until_idle();
  EXPECT_EQ(runs, 1);
  child.reset();
  // Checked before any further turn: cleanups run while the scope is being destroyed.
  EXPECT_EQ(cleanups, 1);
  in_turn([&] { s.set(1); });
  EXPECT_EQ(runs, 1);
}

TEST_F(ReactiveTest, AnEffectMayDisposeAnotherOneWoken) {
  Signal<int> s(0);
  auto child = rt.root().make_child();
  int late_runs = 0;
  // Created first and woken first. At 1 it destroys the scope that owns the second effect, whose
  // count therefore stays at the 1 of its initial run.
  create_effect([&] {
    if (s.get() == 1) child.reset();
  });
  {
    ScopeGuard guard(*child);
    create_effect([&] {
      (void)s.get();
      ++late_runs;
    });
  }
  ex.run_until_idle();
  in_turn([&] { s.set(1); });  // the second effect is in the batch when it is disposed
  EXPECT_EQ(late_runs, 1);
}

struct Lang {
  std::string code;
};

TEST_F(ReactiveTest, ContextIsFoundNearestScopeFirst) {
  provide_context(Lang{"en"});
  auto child = rt.root().make_child();
  // Made before `child` provides "de" and still finds it below, so the lookup walks up the scopes
  // at each call instead of copying contexts at creation.
  auto grandchild = child->make_child();
  {
    ScopeGuard g(*grandchild);
    EXPECT_EQ(use_context<Lang>().code, "en");
  }
  {
    ScopeGuard g(*child);
    provide_context(Lang{"de"});
  }
  {
    ScopeGuard g(*grandchild);
    EXPECT_EQ(use_context<Lang>().code, "de");
    // `find_context` answers a missing type with null, where `use_context` ends the process.
    EXPECT_EQ(find_context<int>(), nullptr);
  }
  EXPECT_EQ(use_context<Lang>().code, "en");
}

using ReactiveDeathTest = ReactiveTest;

TEST_F(ReactiveDeathTest, AMissingContextIsAProgrammingError) {
  // In this style the death statement runs in a freshly started process instead of a bare fork.
  // The empty pattern accepts whatever the dying process prints.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)use_context<Lang>(), "");
}

#ifndef NDEBUG
TEST_F(ReactiveDeathTest, AChangeOfHookOrderIsCaughtInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Hooks hooks;
  auto render = [&](bool signal_first) {
    hooks.begin_render();
    if (signal_first) {
      (void)use_signal(1);
      (void)use_memo([] { return 2; });
    } else {
      (void)use_memo([] { return 2; });
      (void)use_signal(1);
    }
    hooks.end_render();
  };
  render(true);
  render(true);
  // The death happens in a child process, so here `hooks` still holds the order of the two good
  // renders when `fewer` is tried.
  EXPECT_DEATH(render(false), "");
  auto fewer = [&] {
    hooks.begin_render();
    (void)use_signal(1);
    hooks.end_render();
  };
  EXPECT_DEATH(fewer(), "");
}

TEST_F(ReactiveDeathTest, ASignalUsedOffTheMainThreadIsCaughtInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Signal<int> s(0);
  EXPECT_DEATH(
      {
        std::thread t([&] { s.set(1); });
        t.join();
      },
      "");
}
#endif

TEST_F(ReactiveTest, HooksHandBackWhatTheFirstRenderMade) {
  Hooks hooks;
  int once = 0;
  std::vector<Signal<int>> signals;
  for (int i = 0; i < 3; ++i) {
    hooks.begin_render();
    // The argument counts only in the first render. Renders two and three pass 1 and 2 but get
    // back the same signal, which still holds 0.
    signals.push_back(use_signal(i));
    use_once([&] { ++once; });
    hooks.end_render();
  }
  EXPECT_EQ(once, 1);
  EXPECT_EQ(signals[0], signals[2]);
  EXPECT_EQ(signals[2].peek(), 0);
}

}  // namespace
}  // namespace kq_runtime::reactive

namespace kq_runtime::reactive {
namespace {

TEST_F(ReactiveTest, ATaskOwnedByAScopeEndsWithIt) {
  using namespace std::chrono_literals;
  // Made outside the guard, so it belongs to the root scope and can still be read after `child` is
  // gone.
  Signal<int> ticks(0);
  auto child = rt.root().make_child();
  task::Spawned clock_task;
  {
    ScopeGuard guard(*child);
    clock_task = spawn_scoped([](Signal<int> ticks) -> task::Task<void> {
      for (;;) {
        co_await task::sleep_for(1s);
        ticks.set(ticks.peek() + 1);
      }
    }(ticks));
  }
  ex.advance(3s);
  EXPECT_EQ(ticks.peek(), 3);
  EXPECT_TRUE(clock_task.running());
  child.reset();
  ex.advance(5s);
  EXPECT_EQ(ticks.peek(), 3);
  EXPECT_FALSE(clock_task.running());
  // The pending sleep of the endless loop went with the task's frame.
  EXPECT_FALSE(ex.next_deadline());
}

}  // namespace
}  // namespace kq_runtime::reactive

namespace kq_runtime::reactive {
namespace {

TEST_F(ReactiveTest, AChainOfMemosRecomputesEachOnceAndWakesItsReaderOnce) {
  Signal<int> now(0), state(1);
  int summary_runs = 0, title_runs = 0, effect_runs = 0;
  Memo<int> summary([&] {
    ++summary_runs;
    return now.get() / 60 + state.get();  // changes once a minute
  });
  Memo<std::string> title([&] {
    ++title_runs;
    return std::to_string(summary.get()) + "/" + std::to_string(state.get());
  });
  create_effect([&] {
    (void)title.get();
    ++effect_runs;
  });
  ex.run_until_idle();
  for (int s = 1; s < 60; ++s) in_turn([&] { now.set(s); });
  // One run at creation plus 59 writes; `now / 60` stays 0 for 1 to 59, so the sum stays 1 and
  // nothing beyond `summary` runs.
  EXPECT_EQ(summary_runs, 60);
  EXPECT_EQ(title_runs, 1);  // the summary never changed
  EXPECT_EQ(effect_runs, 1);
  in_turn([&] { state.set(2); });  // both memos change in one flush
  EXPECT_EQ(summary_runs, 61);
  // `title` reads both `summary` and `state`, and both changed, yet it runs once, after `summary`
  // has settled.
  EXPECT_EQ(title_runs, 2);
  EXPECT_EQ(effect_runs, 2);
}

}  // namespace
}  // namespace kq_runtime::reactive

namespace kq_runtime::reactive {
namespace {

TEST_F(ReactiveTest, WhatBelongsToAnEndedScopeIsInert) {
  Signal<int> trigger(0);
  std::optional<Signal<int>> stale;
  auto child = rt.root().make_child();
  {
    ScopeGuard guard(*child);
    stale.emplace(7);
  }
  // Ends the scope but keeps the object, so a guard can still name it below.
  child->dispose();
  int memo_runs = 0;
  std::optional<Memo<int>> late;
  {
    ScopeGuard guard(*child);  // made after the end: computed once, subscribed to nothing
    late.emplace([&] {
      ++memo_runs;
      return trigger.get() + 1;
    });
  }
  stale->set(8);  // does nothing
  std::vector<int> seen;
  create_effect([&] {
    (void)trigger.get();
    seen.push_back(stale ? stale->get() : -1);
  });
  ex.run_until_idle();
  stale.reset();  // frees the node the effect read; the effect's next run must not touch it
  in_turn([&] { trigger.set(1); });
  // The first run reads 7 because `set(8)` was ignored; the second finds the handle gone and
  // records -1.
  EXPECT_EQ(seen, (std::vector<int>{7, -1}));
  EXPECT_EQ(memo_runs, 1);
  // Still 0 + 1 from its creation, although `trigger` is now 1.
  EXPECT_EQ(late->get(), 1);
}

// Uses no fixture, because the runtime has to be destroyed in the middle of the test.
TEST(ReactiveRuntimeGone, HandlesThatOutliveTheirRuntimeKeepTheirLastValue) {
  clock::ManualClock clock;
  executor::Executor ex{clock};
  std::optional<Signal<std::string>> name;
  std::optional<Memo<size_t>> length;
  RenderTracker tracker;
  {
    Runtime rt{ex};
    name.emplace("ada");
    // Captures a copy of the handle, not a reference to the optional's content.
    length.emplace([n = *name] { return n.get().size(); });
    tracker = RenderTracker([] {});
    name->set("grace");
    // No turn has run since the write, so this read itself takes the memo from 3 to 5, the value
    // it keeps after the runtime ends.
    EXPECT_EQ(length->get(), 5u);
  }
  name->set("x");  // does nothing
  name->update([](std::string& s) { s += "!"; });
  EXPECT_EQ(name->get(), "grace");
  EXPECT_EQ(name->peek(), "grace");
  EXPECT_EQ(length->get(), 5u);
  EXPECT_EQ(length->peek(), 5u);
  // Without a runtime `track` still calls its function and hands back the result.
  EXPECT_EQ(tracker.track([&] { return name->get(); }), "grace");
  tracker.reset();
}

}  // namespace
}  // namespace kq_runtime::reactive
