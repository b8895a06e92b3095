// ExecutorSource: runs the main thread's executor from the GLib main loop while GTK runs.
//
// Lives on the main thread, which both the executor and the GLib context belong to. It attaches one
// GSource to the context: the source is ready when the executor has work now (ready, posted, a due
// timer, a requested end of turn); otherwise its ready time is the executor's next timer, so the
// loop sleeps until then. Work posted from other threads wakes the context through the executor's
// wake hook. Each dispatch runs one turn, so GTK's own events interleave with the executor's work.
// The source and the hook are removed when the ExecutorSource is destroyed; it must not outlive
// the executor.
#pragma once

#include <kq_runtime/executor.h>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace kq_platform::executor_source {

class ExecutorSource {
 public:
  // `context` null: the default main context (GTK's).
  explicit ExecutorSource(kq_runtime::executor::Executor& executor,
                          GMainContext* context = nullptr);
  ~ExecutorSource();
  ExecutorSource(const ExecutorSource&) = delete;
  ExecutorSource& operator=(const ExecutorSource&) = delete;

 private:
  kq_runtime::executor::Executor& executor_;
  GMainContext* context_;
  GSource* source_;
};

}  // namespace kq_platform::executor_source
