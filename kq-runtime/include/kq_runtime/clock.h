// Clocks, injected wherever code waits or stamps time: the real clock, and a manual clock that
// tests move by hand so minutes of back-off run in microseconds and always the same way.
//
// A clock answers two questions: the steady (monotonic) time, which timers and deadlines use, and
// the system (wall) time, which is what users and the service see.
#pragma once

#include <atomic>
#include <chrono>

namespace kq_runtime::clock {

using SteadyTime = std::chrono::steady_clock::time_point;
using SystemTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime steady_now() const = 0;
  virtual SystemTime system_now() const = 0;
};

class RealClock final : public Clock {
 public:
  SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }
  SystemTime system_now() const override { return std::chrono::system_clock::now(); }
};

// The process-wide real clock.
Clock& real_clock();

// Time moves only when told to; steady and system time move together. Readable from any thread;
// moved by the test's thread.
class ManualClock final : public Clock {
 public:
  // Steady time starts at an arbitrary fixed point; system time at `system_start`
  // (2026-01-01T00:00:00Z by default).
  explicit ManualClock(SystemTime system_start = kDefaultStart);

  SteadyTime steady_now() const override;
  SystemTime system_now() const override;

  // Moves both times forward; a negative duration is ignored (steady time never goes back).
  void advance(Duration by);
  // Moves steady time forward to `when` (and system time by the same amount); earlier times are
  // ignored.
  void advance_to(SteadyTime when);
  // Sets the wall time alone, as a user changing the system clock would.
  void set_system(SystemTime when);

  static constexpr SystemTime kDefaultStart{std::chrono::seconds{1767225600}};

 private:
  std::atomic<int64_t> steady_ns_;
  std::atomic<int64_t> system_ns_;
};

}  // namespace kq_runtime::clock
