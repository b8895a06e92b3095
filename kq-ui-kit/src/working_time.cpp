/*
 * Renders the working-time card: start/stop and booking buttons, a caption with a line of detail,
 * the time figure and, if given, the account grid. Whether a start time is set decides the button,
 * its tooltip, the card look and the kind of figure. All state comes in through the props, and
 * clicks go back out through the host's callbacks.
 */
#include <kq_ui_kit/buttons.h>
#include <kq_ui_kit/kit.h>
#include <kq_ui_kit/time_account.h>
#include <kq_ui_kit/working_time.h>

namespace kq_ui_kit::working_time {

namespace html = kq_web::html;
using detail::message;
using html::Element;
using kq_web::component::child;

namespace {

// The start time comes first, or the not-started text without one; the week's sum follows after a
// dot when it is known. This depends on since, not on started.
std::string sub_line(const WorkingTimeRowProps& p, kq_i18n::Lang lang) {
  std::string out =
      p.since ? message(lang, "ui-since", "time", *p.since) : message(lang, "ui-wt-not-started");
  if (p.week) {
    out += " \u00B7 ";
    out += message(lang, "ui-wt-week", "duration", minutes_text(*p.week));
  }
  return out;
}

// While stopped, the figure is today's total in minutes. While running, it shows seconds and takes
// the other colour class.
html::NodePtr time_figure(const WorkingTimeRowProps& p, kq_i18n::Lang lang) {
  if (!p.started) {
    return Element("div")
        .attr("class", "kq-wt-today " + std::string(classes::kFigureToday))
        .attr("title", message(lang, "ui-today"))
        .text(minutes_text(p.today))
        .build();
  }
  Element figure("div");
  figure.attr("class", "kq-wt-elapsed " + std::string(classes::kFigureRunning));
  // A day total supplied by the host wins and is titled as today. Otherwise the figure covers just
  // the current run, from started to now, and so goes without that title.
  if (p.today_elapsed) {
    figure.attr("title", message(lang, "ui-today")).text(seconds_text(*p.today_elapsed));
  } else {
    figure.text(seconds_text(detail::running_seconds(*p.started, p.now)));
  }
  return figure.build();
}

}  // namespace

html::NodePtr WorkingTimeRow(const WorkingTimeRowProps& p) {
  const kq_i18n::Lang lang = use_lang();
  const bool running = p.started.has_value();
  // The cascade wording applies to stopping alone, so stop_cascades has no effect while nothing
  // runs.
  const char* toggle_title =
      !running ? "ui-wt-start" : (p.stop_cascades ? "ui-wt-stop-cascade" : "ui-wt-stop");

  html::NodePtr toggle = child(
      buttons::PlayStop,
      buttons::PlayStopProps{running, message(lang, toggle_title), "kq-wt", p.on_toggle}, "toggle");
  html::NodePtr book = child(buttons::BookButton,
                             buttons::BookButtonProps{p.booking_open, "kq-wt", p.on_book}, "book");
  // Without an account the grid remains a null node, which is handed to child() below like a real
  // one.
  html::NodePtr grid = p.account ? child(time_account::AccountGrid,
                                         time_account::AccountGridProps{*p.account}, "account")
                                 : nullptr;

  return Element("div")
      .attr("id", "kq-working-time")
      .attr("class", classes::card(running))
      .attr("data-running", running ? "true" : "false")
      .child(
          Element("div")
              .attr("class", "flex items-center gap-2")
              .child(std::move(toggle))
              .child(std::move(book))
              .child(Element("div")
                         .attr("class", "min-w-0 flex-1")
                         .child(Element("div")
                                    .attr("class", "text-sm font-medium")
                                    .text(message(lang, "ui-working-time"))
                                    .build())
                         .child(Element("div")
                                    .attr("class", classes::kMutedText)
                                    .text(sub_line(p, lang))
                                    .build())
                         .build())
              .child(Element("div").attr("class", "text-right").child(time_figure(p, lang)).build())
              .build())
      .child(std::move(grid))
      .child(p.children)
      .build();
}

}  // namespace kq_ui_kit::working_time
