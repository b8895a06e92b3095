// Executor costs: task switches on the main thread, posts from another thread, and timers.
#include <benchmark/benchmark.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/task.h>

#include <chrono>
#include <thread>

namespace {

using kq_runtime::executor::Executor;
using kq_runtime::task::Task;

Task<int> leaf(int v) {
  co_await kq_runtime::task::sleep_for(std::chrono::nanoseconds{0});
  co_return v;
}

// One iteration: a child task suspends, is resumed by a timer, completes and resumes its parent.
void BM_TaskSwitch(benchmark::State& state) {
  kq_runtime::clock::ManualClock clock;
  Executor ex(clock);
  for (auto _ : state) {
    int out = 0;
    kq_runtime::task::spawn(ex, [](int& out) -> Task<void> { out = co_await leaf(1); }(out));
    ex.run_until_idle();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaskSwitch);

// A channel ping between tasks: every value resumes the receiver once.
void BM_ChannelHandOff(benchmark::State& state) {
  kq_runtime::clock::ManualClock clock;
  Executor ex(clock);
  auto [tx, rx] = kq_runtime::channel::channel<int>();
  long long sum = 0;
  kq_runtime::task::spawn(ex,
                          [](kq_runtime::channel::Receiver<int> rx, long long& sum) -> Task<void> {
                            while (auto v = co_await rx.recv()) sum += *v;
                          }(std::move(rx), sum));
  ex.run_until_idle();
  for (auto _ : state) {
    tx.send(1);
    ex.run_until_idle();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelHandOff);

// Posts from a second thread while the executor runs.
void BM_PostFromAnotherThread(benchmark::State& state) {
  const int kBatch = 10000;
  for (auto _ : state) {
    Executor ex;
    int ran = 0;
    std::thread poster([&] {
      for (int i = 0; i < kBatch; ++i) ex.post([&ran] { ++ran; });
      ex.post([&ex] { ex.stop(); });
    });
    ex.run();
    poster.join();
    benchmark::DoNotOptimize(ran);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostFromAnotherThread)->UseRealTime();

// Timers added in shuffled order and fired on a manual clock.
void BM_Timers(benchmark::State& state) {
  const int kTimers = 1000;
  kq_runtime::clock::ManualClock clock;
  Executor ex(clock);
  for (auto _ : state) {
    int fired = 0;
    for (int i = 0; i < kTimers; ++i) {
      ex.add_timer(ex.now() + std::chrono::microseconds((i * 7919) % kTimers),
                   [&fired] { ++fired; });
    }
    ex.advance(std::chrono::milliseconds(1));
    benchmark::DoNotOptimize(fired);
  }
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_Timers);

}  // namespace
