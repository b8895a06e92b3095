/*
 * Gives access to the shared real clock and implements a clock that moves when told to. The manual
 * clock keeps steady and system time as separate nanosecond counters: advancing moves both by the
 * same amount, while setting the system time leaves the steady one, and so any deadline on it,
 * where it was.
 */
#include <kq_runtime/clock.h>

namespace kq_runtime::clock {

namespace {
// A steady origin far from zero, so that code subtracting durations from "now" stays positive.
constexpr int64_t kSteadyStart = int64_t{1'000'000} * 1'000'000'000;

int64_t ns(Duration d) {
  return d.count();
}
}  // namespace

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

ManualClock::ManualClock(SystemTime system_start)
    : steady_ns_(kSteadyStart),
      system_ns_(std::chrono::duration_cast<Duration>(system_start.time_since_epoch()).count()) {}

SteadyTime ManualClock::steady_now() const {
  return SteadyTime{std::chrono::duration_cast<SteadyTime::duration>(
      Duration{steady_ns_.load(std::memory_order_acquire)})};
}

SystemTime ManualClock::system_now() const {
  return SystemTime{std::chrono::duration_cast<SystemTime::duration>(
      Duration{system_ns_.load(std::memory_order_acquire)})};
}

void ManualClock::advance(Duration by) {
  if (by <= Duration::zero()) return;
  steady_ns_.fetch_add(ns(by), std::memory_order_acq_rel);
  system_ns_.fetch_add(ns(by), std::memory_order_acq_rel);
}

// A time already passed gives a negative difference, which `advance` ignores: at 10 s, a call for
// 7 s changes nothing.
void ManualClock::advance_to(SteadyTime when) {
  advance(std::chrono::duration_cast<Duration>(when - steady_now()));
}

void ManualClock::set_system(SystemTime when) {
  system_ns_.store(std::chrono::duration_cast<Duration>(when.time_since_epoch()).count(),
                   std::memory_order_release);
}

}  // namespace kq_runtime::clock
