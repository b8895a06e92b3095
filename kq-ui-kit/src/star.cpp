#include <kq_ui_kit/kit.h>
#include <kq_ui_kit/star.h>

namespace kq_ui_kit {

namespace html = kq_web::html;
using detail::hook_class;
using detail::join;
using html::Element;
using kq_web::component::on_click;

namespace star {

html::NodePtr StarButton(const StarButtonProps& p) {
  const std::string_view word = p.tracked ? "untrack" : "track";
  const std::string_view tone =
      p.tracked ? "border-amber-400 text-amber-500 dark:border-amber-500 dark:text-amber-400"
                : "border-slate-300 text-slate-500 hover:text-amber-500 dark:border-slate-600 "
                  "dark:text-slate-300";
  const std::string title =
      detail::message(use_lang(), p.tracked ? "ui-ticket-untrack" : "ui-ticket-track");
  html::NodePtr icon =
      Element("svg")
          .attr("width", "16")
          .attr("height", "16")
          .attr("viewBox", "0 0 24 24")
          .attr("fill", p.tracked ? "currentColor" : "none")
          .attr("stroke", "currentColor")
          .attr("stroke-width", "2")
          .attr("stroke-linejoin", "round")
          .attr("aria-hidden", "true")
          .child(Element("path")
                     .attr("d",
                           "M12 2.5l2.9 6.2 6.8.8-5 4.7 1.3 6.8L12 17.7 5.9 21l1.3-6.8-5-4.7 "
                           "6.8-.8z")
                     .build())
          .build();
  // The page drops clicks on a disabled button; the check here also covers an event that was
  // sent against an older rendering in which the star was still enabled. The handler is named
  // after what a click does, so a click made on "untrack" never tracks, and the other way round.
  return detail::plain_button(
             join({hook_class(p.hook, "star"), hook_class(p.hook, word), classes::kCircleButton,
                   "border bg-white hover:bg-slate-50 disabled:cursor-default "
                   "disabled:opacity-40 dark:bg-slate-800 dark:hover:bg-slate-700",
                   tone}),
             title)
      .attr("aria-pressed", p.tracked ? "true" : "false")
      .flag("disabled", p.disabled)
      .on(html::Event::Click, on_click(word,
                                       [cb = p.onclick, off = p.disabled] {
                                         if (!off) cb();
                                       }))
      .child(std::move(icon))
      .build();
}

}  // namespace star

}  // namespace kq_ui_kit
