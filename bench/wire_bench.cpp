// The wire reader against two JSON libraries on the same bytes: our reader builds typed records,
// nlohmann::json and simdjson build their DOMs. Documents: ~2,000 generated time entries
// (~500 KB), the full state fixture, and the fixture scaled to 100 tracked tickets. After the
// runs, the throughput ratios are printed.
#include <benchmark/benchmark.h>
#include <kq_core/entry.h>
#include <kq_core/proto.h>
#include <simdjson.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kq_core::entry::TimeEntry;
using kq_core::proto::StateView;

std::string read_fixture(const char* name) {
  std::ifstream in(std::string(KQ_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A deterministic list of entries as the service would send them: tasks on a few dozen tickets
// and working-time spans, notes of varying length (some with escapes and non-ASCII letters),
// some ended and some deleted, one entry per line.
std::string entries_document(size_t count) {
  std::string out = "[\n";
  char buf[256];
  for (size_t i = 0; i < count; ++i) {
    const bool task = i % 5 != 0;
    // The product modulo 0xffffffff fits the eight digits of the first group, and i itself fills
    // the last, which keeps the ids distinct: i = 1 starts with 9e3779b1 and ends with
    // 000000000001.
    std::snprintf(buf, sizeof buf, "%08zx-1b2c-4d3e-8f4a-%012zx", i * 2654435761u % 0xffffffffu, i);
    const std::string id = buf;
    // Each entry starts 3671 seconds (1 h 1 min 11 s) earlier than the one before it, so the list
    // runs from newest to oldest.
    const long long start = 1718784000LL - static_cast<long long>(i) * 3671;
    // The fraction runs from 0 to 750 ms in steps of 125, picked by s modulo 7: the first start
    // leaves 3 and gets 375 ms.
    auto instant = [](long long s) {
      return kq_core::Instant::from_unix(s, (s % 7) * 125'000'000).to_rfc3339();
    };
    out += "{\"id\":\"" + id + "\",\"kind\":";
    if (task) {
      std::snprintf(buf, sizeof buf,
                    "{\"type\":\"task\",\"ticket\":{\"forge\":\"%s\",\"instance\":\"%s\","
                    "\"project\":\"group-%zu/project-%zu\",\"kind\":\"%s\",\"iid\":%zu}}",
                    i % 3 == 0 ? "github" : "gitlab",
                    i % 3 == 0 ? "https://github.com" : "https://gitlab.example.com", i % 7, i % 13,
                    i % 4 == 0 ? "merge_request" : "issue", 100 + i % 37);
      out += buf;
    } else {
      out += "{\"type\":\"working_time\"}";
    }
    out += ",\"source\":\"";
    // The test for 11 comes first, so i = 33, also divisible by 3, is a correction; i = 3 is
    // manual and i = 1 a timer.
    out += i % 11 == 0 ? "correction" : i % 3 == 0 ? "manual" : "timer";
    out += "\",\"start\":\"" + instant(start) + "\",\"end\":";
    // Every seventeenth entry, beginning with the first, is still open. The others last 30 to 119
    // minutes: i = 1 gives 1800 + 60 seconds, 31 minutes.
    out += i % 17 == 0 ? "null"
                       : "\"" + instant(start + 1800 + static_cast<long long>(i % 90) * 60) + "\"";
    out += ",\"note\":\"";
    switch (i % 4) {
      case 0:
        break;
      case 1:
        out += "Review of the CSV exporter";
        break;
      case 2:
        // In the output the quotes and the line break are JSON escapes and one letter is two UTF-8
        // bytes, so a reader must unescape and not merely copy.
        out += "Pairing with M\xc3\xbcller on the \\\"rounding\\\" issue,\\nthen notes";
        break;
      default:
        out += "Standup, planning and a long discussion about the quarterly roadmap items";
        break;
    }
    out += "\",\"invoiced\":";
    out += i % 6 == 0 ? "true" : "false";
    out += ",\"meta\":{\"updatedAt\":\"" + instant(start + 1900) +
           "\",\"device\":\"9b2f1c44-7d1e-4a53-8c2e-0f5d6a7b8c9d\",\"deletedAt\":";
    out += i % 29 == 0 ? "\"" + instant(start + 4000) + "\"" : "null";
    out += ",\"dirty\":false}}";
    // JSON allows no comma after the last element; a count of 0 still gives a valid empty array.
    out += i + 1 < count ? ",\n" : "\n";
  }
  return out + "]\n";
}

// The full fixture with its tracked tickets repeated (keys and numbers varied) to `count`.
std::string scaled_state(size_t count) {
  StateView state = kq_core::wire::decode<StateView>(read_fixture("state_full.json")).value();
  // The copy is needed because the list is cleared next. It must not be empty, as i % base.size()
  // would divide by zero.
  const std::vector<kq_core::ticket::TrackedView> base = state.tracked;
  state.tracked.clear();
  for (size_t i = 0; i < count; ++i) {
    auto view = base[i % base.size()];
    // Repeats of one ticket differ because i is added to the number and appended to the key as
    // text.
    view.tracked.ticket.iid.value += i;
    view.key = kq_core::ids::TicketKey(view.key.str() + std::to_string(i));
    state.tracked.push_back(std::move(view));
  }
  return kq_core::wire::encode_indented(state);
}

// The name becomes part of the benchmark names, by which RatioReporter finds the rates again.
struct Document {
  std::string name;
  std::string text;
};

const std::vector<Document>& documents() {
  static const std::vector<Document> docs = {
      {"entries", entries_document(2000)},
      {"state_full", read_fixture("state_full.json")},
      {"state_100_tracked", scaled_state(100)},
  };
  return docs;
}

template <class T>
void ours(benchmark::State& s, const std::string& text) {
  for (auto _ : s) {
    auto r = kq_core::wire::decode<T>(text);
    // ReportRuns leaves out a run marked as failed, so its rate and ratio print as 0.
    if (!r.ok()) s.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  }
  // From these bytes the library works out the bytes_per_second counter that ReportRuns collects.
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * text.size()));
}

void nlohmann_dom(benchmark::State& s, const std::string& text) {
  for (auto _ : s) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * text.size()));
}

void simdjson_dom(benchmark::State& s, const std::string& text) {
  // The parser outlives the loop, so its buffers are reused from one parse to the next, and each
  // parse replaces the document of the one before.
  simdjson::dom::parser parser;
  // simdjson may read beyond the end of its input and needs padding there; the padded copy is made
  // before timing starts.
  const simdjson::padded_string padded(text);
  for (auto _ : s) {
    auto element = parser.parse(padded);
    if (element.error()) s.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(element);
  }
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * text.size()));
}

// Prints the usual table, then our throughput against each library per document.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-20s %10s %10s %10s %12s %12s\n", "document", "ours MB/s", "nlohmann",
                "simdjson", "ours/nlohm.", "ours/simdj.");
    for (const Document& d : documents()) {
      const double o = rate("wire/" + d.name + "/ours");
      const double n = rate("wire/" + d.name + "/nlohmann_dom");
      const double j = rate("wire/" + d.name + "/simdjson_dom");
      // MB are 10^6 bytes. A missing library rate gives 0.00 instead of a division by zero; 300
      // MB/s against 100 prints 3.00.
      std::printf("%-20s %10.1f %10.1f %10.1f %12.2f %12.2f   (%zu bytes)\n", d.name.c_str(),
                  o / 1e6, n / 1e6, j / 1e6, n > 0 ? o / n : 0.0, j > 0 ? o / j : 0.0,
                  d.text.size());
    }
  }

 private:
  double rate(const std::string& name) const {
    const auto it = rates_.find(name);
    return it == rates_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Document& d : documents()) {
    const std::string prefix = "wire/" + d.name + "/";
    // The entries document is an array of TimeEntry and the others are a StateView; a document of
    // another shape needs its own branch.
    if (d.name == "entries") {
      benchmark::RegisterBenchmark((prefix + "ours").c_str(), ours<std::vector<TimeEntry>>, d.text);
    } else {
      benchmark::RegisterBenchmark((prefix + "ours").c_str(), ours<StateView>, d.text);
    }
    benchmark::RegisterBenchmark((prefix + "nlohmann_dom").c_str(), nlohmann_dom, d.text);
    benchmark::RegisterBenchmark((prefix + "simdjson_dom").c_str(), simdjson_dom, d.text);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
