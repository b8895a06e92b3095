/*
 * Keeps a process-wide, mutex-guarded list of distinct stop functions, also registers each with
 * atexit, and can run them on demand, newest first.
 */
#include <kq_runtime/threads.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace kq_runtime::threads {

namespace {

// Never destroyed: exit handlers read it after static destruction may have begun.
struct Registry {
  std::mutex mutex;
  std::vector<StopFn> stops;
};

Registry& registry() {
  static auto* registry = new Registry();
  return *registry;
}

}  // namespace

void on_stop(StopFn stop) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    if (std::find(r.stops.begin(), r.stops.end(), stop) != r.stops.end()) return;
    r.stops.push_back(stop);
  }
  std::atexit(stop);
}

void stop_threads() {
  Registry& r = registry();
  std::vector<StopFn> stops;
  {
    std::lock_guard lock(r.mutex);
    // Copied so that the callbacks run unlocked; one calling on_stop would otherwise deadlock. The
    // list stays filled, so they run again at exit.
    stops = r.stops;
  }
  for (auto it = stops.rbegin(); it != stops.rend(); ++it) (*it)();
}

}  // namespace kq_runtime::threads
