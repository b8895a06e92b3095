#include <glib.h>
#include <kq_platform/executor_source.h>

#include <chrono>
#include <memory>

namespace kq_platform::executor_source {

namespace {

using kq_runtime::executor::Executor;

// Plain data: GLib allocates it zeroed.
struct Source {
  GSource base;
  Executor* executor;
  // The timer deadline the ready time was last set for (nanoseconds of the executor's clock).
  bool armed;
  int64_t armed_for;
};

Executor& executor_of(GSource* source) {
  return *reinterpret_cast<Source*>(source)->executor;
}

gboolean prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  auto* self = reinterpret_cast<Source*>(source);
  Executor& executor = *self->executor;
  if (executor.ready_now()) return TRUE;
  const std::optional<kq_runtime::executor::SteadyTime> deadline = executor.next_deadline();
  if (!deadline) {
    if (self->armed) g_source_set_ready_time(source, -1);
    self->armed = false;
    return FALSE;
  }
  // Setting a different ready time wakes the context, so it is set once per deadline: computed
  // afresh each time it would drift by a microsecond and the loop would never sleep.
  const int64_t key = deadline->time_since_epoch().count();
  if (self->armed && self->armed_for == key) return FALSE;
  // The executor's clock may not be GLib's: convert through the time left, rounded up so the loop
  // never wakes just before the timer is due.
  const auto left = std::chrono::ceil<std::chrono::microseconds>(*deadline - executor.now());
  g_source_set_ready_time(source, g_get_monotonic_time() + std::max<int64_t>(0, left.count()));
  self->armed = true;
  self->armed_for = key;
  return FALSE;
}

gboolean check(GSource* source) {
  return executor_of(source).ready_now();
}

gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
  executor_of(source).run_once();
  // A ready time that has passed keeps the source ready: let prepare set the next one (or none).
  const gint64 ready = g_source_get_ready_time(source);
  if (ready != -1 && ready <= g_source_get_time(source)) {
    g_source_set_ready_time(source, -1);
    reinterpret_cast<Source*>(source)->armed = false;
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs kFuncs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

}  // namespace

ExecutorSource::ExecutorSource(Executor& executor, GMainContext* context)
    : executor_(executor),
      context_(g_main_context_ref(context != nullptr ? context : g_main_context_default())),
      source_(g_source_new(&kFuncs, sizeof(Source))) {
  reinterpret_cast<Source*>(source_)->executor = &executor_;
  g_source_set_name(source_, "kq executor");
  g_source_attach(source_, context_);
  // A posting thread calls the hook outside the executor's lock, so it may still be inside it
  // after this object has cleared it and let its own reference go: the hook holds one of its own.
  // g_main_context_wakeup is thread-safe, and so is the last unref on whichever thread it falls.
  std::shared_ptr<GMainContext> wake(g_main_context_ref(context_), g_main_context_unref);
  executor_.set_wake_hook([wake = std::move(wake)] { g_main_context_wakeup(wake.get()); });
}

ExecutorSource::~ExecutorSource() {
  executor_.set_wake_hook(nullptr);
  g_source_destroy(source_);
  g_source_unref(source_);
  g_main_context_unref(context_);
}

}  // namespace kq_platform::executor_source
