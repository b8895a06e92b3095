// The once-a-second panel summary against reading the state document it summarises, both on the
// full state fixture in one run. After the runs: the time ratio (the goal is at most 0.25), and
// the heap allocations of one summary beside the heap blocks its result owns (the goal is that
// the two match: nothing allocated but the returned texts and lists).
#include <benchmark/benchmark.h>
#include <kq_core/proto.h>
#include <kq_core/wire.h>
#include <kq_gnome_wasm/summary.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>

namespace {
// Counts calls of operator new across the whole program. It is constant-initialized, so
// allocations made while other globals are being set up find it ready.
std::atomic<size_t> g_allocations{0};
}  // namespace

// Replaces the global allocation function, which must stand outside any namespace. A request for 0
// bytes asks malloc for 1, because malloc(0) may return null and that would end in bad_alloc.
void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory from malloc must go back through free. Frees are not counted, so the counter only grows
// and the difference of two readings is the number of allocations between them.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

using kq_core::proto::StateView;
using kq_gnome_wasm::summary::Summary;

std::string read_fixture(const char* name) {
  std::ifstream in(std::string(KQ_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string& document() {
  static const std::string text = read_fixture("state_full.json");
  return text;
}

// Two and a half minutes after the document's serverTime, local time UTC+2: everything that can
// run does, and the time account is counted.
const kq_core::Instant kNow = kq_core::Instant::parse("2024-06-19T10:18:00Z").value();
const kq_core::env::FixedTz kZone(7200);

void read_document(benchmark::State& s) {
  for (auto _ : s) {
    auto state = kq_core::wire::decode<StateView>(document());
    benchmark::DoNotOptimize(state);
  }
}

// The document is decoded once before the loop, so the time is that of summarizing and of freeing
// the result.
void summarize(benchmark::State& s) {
  const StateView state = kq_core::wire::decode<StateView>(document()).value();
  for (auto _ : s) {
    Summary summary = kq_gnome_wasm::summary::summarize(state, kNow, kZone);
    benchmark::DoNotOptimize(summary);
  }
}

// Heap blocks a summary owns: texts beyond the small-string buffer and lists with capacity.
size_t blocks(const std::string& text) {
  // libstdc++ keeps up to 15 characters inside the string itself, and such a string reports
  // capacity 15: "2:30" owns no block, a text of 40 characters owns one.
  return text.capacity() > 15 ? 1 : 0;
}
size_t blocks(const std::optional<std::string>& text) {
  return text ? blocks(*text) : 0;
}
// Has to visit each text and list of a Summary: one left out lowers the total and makes the
// allocations look too many.
size_t owned_blocks(const Summary& s) {
  size_t n = blocks(s.working.elapsed_text) + blocks(s.working.today_text) +
             blocks(s.working.today_seconds_text) + blocks(s.working.week_text) +
             blocks(s.today_text) + blocks(s.yesterday_text) + blocks(s.panel.working) +
             blocks(s.panel.ticket) + blocks(s.title);
  n += s.tickets.capacity() > 0 ? 1 : 0;
  for (const auto& t : s.tickets) {
    n += blocks(t.key) + blocks(t.label) + blocks(t.short_ref) + blocks(t.project) +
         blocks(t.title) + blocks(t.web_url) + blocks(t.elapsed_text) + blocks(t.today_text) +
         blocks(t.total_text) + blocks(t.estimate_text) + (t.presence.capacity() > 0 ? 1 : 0);
    for (const auto& name : t.presence) n += blocks(name);
  }
  n += s.pages.capacity() > 0 ? 1 : 0;
  for (const auto& p : s.pages) {
    n += blocks(p.key) + blocks(p.label) + blocks(p.short_ref) + blocks(p.title) +
         blocks(p.web_url) + blocks(p.device);
  }
  if (const auto& a = s.time_account) {
    n += blocks(a->target_until_today_text) + blocks(a->week_worked_text) +
         blocks(a->week_delta_text) + blocks(a->target_rest_of_week_text) +
         blocks(a->remaining_today_text) + blocks(a->balance_minutes_text) +
         blocks(a->balance_text) + blocks(a->remaining_week_text) + blocks(a->done_at);
  }
  return n;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregates such as the mean are passed over, as are failed runs. With repetitions the last
      // one stays, since the name is the same.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // operator[] gives 0 for a benchmark that a filter left out, and the ratio is then printed as
    // 0. With 40000 ns for reading and 8000 ns for the summary it is 0.200.
    const double read = times_["summary/read_document"];
    const double sum = times_["summary/summarize"];
    std::printf("\nsummary / read: %.3f (goal at most 0.25)   summary %.0f ns, read %.0f ns\n",
                read > 0 ? sum / read : 0.0, sum, read);

    const StateView state = kq_core::wire::decode<StateView>(document()).value();
    // Decoding is done before this reading and nothing but summarize runs until the next, so the
    // difference is that one call's.
    const size_t before = g_allocations.load();
    Summary summary = kq_gnome_wasm::summary::summarize(state, kNow, kZone);
    const size_t allocations = g_allocations.load() - before;
    std::printf("allocations of one summary: %zu; heap blocks its result owns: %zu\n", allocations,
                owned_blocks(summary));
    // Being set is enough, even to an empty value. Pages are removed first and then tickets as
    // well, so the drop from one line to the next shows what each part costs.
    if (std::getenv("KQ_SUMMARY_BENCH_SPLIT") != nullptr) {
      StateView part = state;
      part.open_pages.clear();
      size_t at = g_allocations.load();
      const Summary no_pages = kq_gnome_wasm::summary::summarize(part, kNow, kZone);
      std::printf("without pages: %zu allocations, %zu blocks\n", g_allocations.load() - at,
                  owned_blocks(no_pages));
      part.tracked.clear();
      at = g_allocations.load();
      const Summary neither = kq_gnome_wasm::summary::summarize(part, kNow, kZone);
      std::printf("without pages and tickets: %zu allocations, %zu blocks\n",
                  g_allocations.load() - at, owned_blocks(neither));
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Finalize looks the times up by these exact names, so a change here must be made there too.
  benchmark::RegisterBenchmark("summary/read_document", read_document);
  benchmark::RegisterBenchmark("summary/summarize", summarize);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
