#include <kq_core/format.h>
#include <kq_core/saturating.h>
#include <kq_ui_kit/buttons.h>
#include <kq_ui_kit/kit.h>
#include <kq_ui_kit/ticket_row.h>

#include <algorithm>

namespace kq_ui_kit::ticket_row {

namespace html = kq_web::html;
using detail::hook_class;
using detail::message;
using html::Element;
using kq_core::ticket::TicketState;
using kq_web::component::child;

namespace {

// The message of the state pill, or nullptr for none.
const char* state_pill(const model::tickets::TicketRow& row) {
  if (row.state == TicketState::Merged) return "ui-ticket-merged";
  if (row.state == TicketState::Closed) return "ui-ticket-closed";
  return row.closed ? "ui-ticket-closed" : nullptr;
}

html::NodePtr meta_line(const TicketRowViewProps& p, kq_i18n::Lang lang) {
  const auto& row = p.row;
  Element meta("div");
  meta.attr("class", "flex flex-wrap items-center gap-1 " + std::string(classes::kMutedText));
  meta.child(Element("span").text(row.reference).build());
  if (p.pill) {
    meta.child(Element("span")
                   .attr("class", hook_class(p.hook, "pill") +
                                      " rounded-full bg-blue-100 px-2 text-[11px] font-medium "
                                      "text-blue-800 dark:bg-blue-900 dark:text-blue-200")
                   .text(*p.pill)
                   .build());
  }
  if (!p.details) return meta.build();
  if (row.milestone) meta.child(Element("span").text("\u00B7 " + *row.milestone).build());
  if (const char* state = state_pill(row)) {
    meta.child(Element("span")
                   .attr("class", hook_class(p.hook, "state") +
                                      " rounded bg-slate-200 px-1 text-slate-700 "
                                      "dark:bg-slate-700 dark:text-slate-200")
                   .text(message(lang, state))
                   .build());
  }
  if (!row.estimate && row.total) {
    meta.child(Element("span")
                   .text(message(lang, "ui-ticket-total", "duration", minutes_text(*row.total)))
                   .build());
  }
  for (const std::string& label : row.labels) {
    meta.child(Element("span")
                   .attr("class",
                         "rounded bg-slate-100 px-1 text-[11px] text-slate-600 dark:bg-slate-700 "
                         "dark:text-slate-300")
                   .text(label)
                   .build());
  }
  return meta.build();
}

html::NodePtr time_figure(const TicketRowViewProps& p, kq_i18n::Lang lang) {
  const auto& row = p.row;
  if (!row.started) {
    return Element("div")
        .attr("class", hook_class(p.hook, "today") + " " + std::string(classes::kFigureToday))
        .attr("title", message(lang, "ui-today"))
        .text(minutes_text(row.today))
        .build();
  }
  // The one element that changes every second, named by an id of its own so that a new second
  // patches just this element.
  Element figure("div");
  figure.attr("class", hook_class(p.hook, "elapsed") + " " + std::string(classes::kFigureRunning))
      .attr("id", kq_web::component::element_id(hook_class(p.hook, "elapsed")));
  if (p.elapsed) {
    figure.attr("title", message(lang, "ui-today")).text(seconds_text(*p.elapsed));
  } else {
    figure.text(seconds_text(detail::running_seconds(*row.started, p.now)));
  }
  return figure.build();
}

// The spent time against the estimate; only for an estimate of at least one minute.
html::NodePtr budget_bar(const model::tickets::TicketRow& row) {
  if (!row.estimate || row.estimate->count < 1) return nullptr;
  const int64_t estimate = row.estimate->count;
  const int64_t spent = row.total ? row.total->count : 0;
  const int64_t percent =
      std::min<int64_t>(kq_core::sat_mul(std::max<int64_t>(spent, 0), 100) / estimate, 100);
  const bool over = row.total && estimate < row.total->count;
  return Element("div")
      .attr("class", "mt-1 flex items-center gap-2")
      .child(
          Element("div")
              .attr("class", "h-1.5 flex-1 overflow-hidden rounded bg-slate-200 dark:bg-slate-700")
              // A width class, not a style attribute: the page's content policy lets a style
              // attribute be created with the element but refuses every later change of it.
              .child(Element("div")
                         .attr("class",
                               std::string(over ? "h-full bg-red-500" : "h-full bg-emerald-500") +
                                   " w-[" + std::to_string(percent) + "%]")
                         .build())
              .build())
      .child(Element("span")
                 .attr("class", over ? "text-red-600 dark:text-red-400" : classes::kMutedText)
                 .text(minutes_text(kq_core::Minutes{spent}) + " / " + minutes_text(*row.estimate))
                 .build())
      .build();
}

std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

html::NodePtr TicketRowView(const TicketRowViewProps& p) {
  const kq_i18n::Lang lang = use_lang();
  const auto& row = p.row;
  const bool running = row.started.has_value();

  std::string root_class = hook_class(p.hook, "ticket") + " ";
  if (p.card) root_class += classes::card(running);

  html::NodePtr toggle = child(
      buttons::PlayStop,
      buttons::PlayStopProps{running, message(lang, running ? "ui-timer-stop" : "ui-timer-start"),
                             p.hook, p.on_toggle},
      "toggle");
  html::NodePtr book = child(buttons::BookButton,
                             buttons::BookButtonProps{p.booking_open, p.hook, p.on_book}, "book");

  html::NodePtr title =
      Element("a")
          .attr("class", hook_class(p.hook, "title") +
                             " block truncate text-sm font-medium text-slate-900 hover:underline "
                             "dark:text-slate-100")
          .attr("href", p.href)
          .attr("title", row.title)
          // The page keeps a link from navigating; opening the ticket is the host's business.
          .on(html::Event::Click, kq_web::component::on_click("open", [cb = p.on_open] { cb(); }))
          .text(row.title)
          .build();

  Element times("div");
  times.attr("class", "shrink-0 whitespace-nowrap text-right").child(time_figure(p, lang));
  if (running && p.since) {
    times.child(Element("div")
                    .attr("class", classes::kMutedText)
                    .text(message(lang, "ui-since", "time", *p.since))
                    .build());
  }

  Element root("div");
  // Named by an id, so that a change in one row patches that row and not the list around it. The
  // id comes from the instance's key path, not from the ticket key itself: the page's parser
  // would make keys that differ only in CR and LF (or NUL and U+FFFD) one id.
  root.attr("class", root_class)
      .attr("id", kq_web::component::element_id(hook_class(p.hook, "ticket")))
      .attr("data-key", row.key)
      .attr("data-running", running ? "true" : "false")
      .child(Element("div")
                 .attr("class", p.card ? "flex items-start gap-2" : "flex items-center gap-2")
                 .child(std::move(toggle))
                 .child(std::move(book))
                 .child(Element("div")
                            .attr("class", "min-w-0 flex-1")
                            .child(std::move(title))
                            .child(meta_line(p, lang))
                            .build())
                 .child(times.build())
                 .child(p.star)
                 .build());
  if (p.details) {
    root.child(budget_bar(row));
    if (!row.presence.empty()) {
      root.child(Element("div")
                     .attr("class", hook_class(p.hook, "presence") + " mt-1 " +
                                        std::string(classes::kMutedText))
                     .text(message(lang, "ui-presence", "names", joined_names(row.presence)))
                     .build());
    }
  }
  root.child(p.children);
  return root.build();
}

}  // namespace kq_ui_kit::ticket_row
