// One frame of the window: about 40 ticket rows and a clock text; each frame the clock changes,
// the flush re-renders the clock alone, diffs the trees and hands the rendering to the host, which
// takes what a page at the rendering before would get: the patches, or else the whole markup.
// Counters: bytes sent to the page per frame and row renders per frame (0: rows reused).
#include <benchmark/benchmark.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_web/component.h>
#include <kq_web/html.h>
#include <kq_web/render.h>
#include <kq_web/web_host.h>

#include <string>
#include <vector>

namespace {

namespace rx = kq_runtime::reactive;
using kq_web::component::Callback;
using kq_web::component::child;
using kq_web::component::NoProps;
using kq_web::html::Element;
using kq_web::html::NodePtr;

// Raised by Row on each call and not reset; BM_ClockFrame subtracts the value it had after the
// first rendering, so the 40 renders of the mount stay out of the count.
long g_row_renders = 0;

// Keeps only the size of what the page got last, so the benchmark measures the renderer, not a
// recorder.
class CountingHost final : public kq_web::web_host::WebHost {
 public:
  // Without patches the page would need the whole markup, so its size counts; str() is called only
  // then. The size starts again at 0 with each push, while pushes keeps adding up.
  void push(kq_web::web_host::Rendering rendering) override {
    last_size = 0;
    if (rendering.patches.empty()) last_size = rendering.html.str().size();
    for (const auto& p : rendering.patches) last_size += p.html.size();
    ++pushes;
  }
  void set_event_handler(kq_web::web_host::EventHandler) override {}
  size_t last_size = 0;
  long pushes = 0;
};

// Equality covers on_toggle too, so two rows with the same texts still differ if their callbacks
// do.
struct RowProps {
  std::string key;
  std::string title;
  std::string today;
  bool running = false;
  Callback<> on_toggle;
  bool operator==(const RowProps&) const = default;
  auto callbacks() const { return std::tie(on_toggle); }
};

NodePtr Row(const RowProps& p) {
  ++g_row_renders;
  const char* card = p.running ? "rounded-lg border bg-white p-2 border-blue-400 ring-1"
                               : "rounded-lg border bg-white p-2 border-slate-200";
  return Element("div")
      .key(p.key)
      .attr("class", card)
      .attr("data-running", p.running ? "true" : "false")
      .child(Element("a")
                 .attr("class", "kq-title text-sm")
                 .attr("href", "https://x/" + p.key)
                 .text(p.title)
                 .build())
      .child(Element("span")
                 .attr("class", "kq-today font-mono text-sm tabular-nums")
                 .text(p.today)
                 .build())
      .child(Element("button")
                 .attr("class", "flex h-8 w-8 items-center justify-center rounded-full")
                 .attr("title", "Start")
                 .on(kq_web::html::Event::Click,
                     kq_web::component::on_click("toggle", [cb = p.on_toggle] { cb(); }))
                 .text("▶")
                 .build())
      .build();
}

// seconds is the only reactive part: rows is a plain vector, filled before the mount, and a later
// change to it would notify nobody.
struct Model {
  rx::Signal<int> seconds;
  std::vector<RowProps> rows;
};

// Reads the signal here rather than in Window, which keeps the rows out of a tick. The parts are
// not padded: 3725 seconds give 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5, so "1:2:5",
// and the bytes per frame vary a little with the digits.
NodePtr ClockText(const NoProps&) {
  const int s = rx::use_context<Model>().seconds.get();
  return Element("span")
      .attr("class", "font-mono")
      .text(std::to_string(s / 3600) + ":" + std::to_string(s / 60 % 60) + ":" +
            std::to_string(s % 60))
      .build();
}

NodePtr Window(const NoProps&) {
  auto& m = rx::use_context<Model>();
  // One callback serves all rows; it is put into a copy of each row, since the model's own rows
  // are built without one.
  auto toggle = kq_web::component::use_callback<>([] {});
  Element list("div");
  list.attr("class", "flex flex-col gap-1");
  for (const RowProps& r : m.rows) {
    RowProps p = r;
    p.on_toggle = toggle;
    // The key comes from r, not p: p is moved in the same call, and the order in which arguments
    // are evaluated is not fixed.
    list.child(child(Row, std::move(p), r.key));
  }
  return Element("div")
      .attr("class", "flex h-screen flex-col")
      .child(Element("header").child(child(ClockText, "clock")).build())
      .child(Element("main").child(list.build()).build())
      .build();
}

void BM_ClockFrame(benchmark::State& state) {
  kq_runtime::clock::ManualClock clock;
  kq_runtime::executor::Executor ex(clock);
  rx::Runtime rt(ex);
  CountingHost host;
  kq_web::render::Renderer renderer(rt, host);
  Model model{rx::Signal<int>(0), {}};
  for (int i = 0; i < 40; ++i) {
    model.rows.push_back(RowProps{"gitlab|example.org|group/project|issue|" + std::to_string(i),
                                  "Ticket number " + std::to_string(i) + " with a longer title",
                                  std::to_string(i % 8) + ":" + std::to_string(10 + i % 50),
                                  i == 3,
                                  {}});
  }
  // The model must be in the root context before the mount, because Window and ClockText look it
  // up as they render.
  rt.root().provide(model);
  renderer.set_visible(true);
  renderer.mount(Window);
  // The first rendering happens here, outside the timed loop, so the loop sees clock changes
  // alone.
  ex.run_until_idle();
  auto& seconds = rt.root().find<Model>()->seconds;
  const long rows_before = g_row_renders;
  size_t bytes = 0;
  int tick = 0;
  for (auto _ : state) {
    seconds.set(++tick);
    ex.run_until_idle();
    // last_size holds just the latest push, so the sum fits one push per frame; pushes_per_frame
    // shows whether that holds.
    bytes += host.last_size;
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
  state.counters["row_renders_per_frame"] = benchmark::Counter(
      static_cast<double>(g_row_renders - rows_before) / static_cast<double>(state.iterations()));
  // The push of the mount is taken off: 1001 pushes over 1000 iterations give 1.
  state.counters["pushes_per_frame"] = benchmark::Counter(static_cast<double>(host.pushes - 1) /
                                                          static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClockFrame);

}  // namespace
