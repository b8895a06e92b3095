/*
 * Renders the footer with the totals of today and yesterday as translated captions with monospaced
 * figures, followed by whatever the host adds.
 */
#include <kq_ui_kit/kit.h>
#include <kq_ui_kit/totals.h>

namespace kq_ui_kit::totals {

namespace html = kq_web::html;
using detail::message;
using html::Element;

html::NodePtr DayTotals(const DayTotalsProps& p) {
  const kq_i18n::Lang lang = use_lang();
  constexpr std::string_view kFigure = "font-mono tabular-nums text-slate-800 dark:text-slate-200";
  // The id is fixed, so a page can hold one such footer. The empty flex-1 span takes up the spare
  // width and thereby pushes the host's children to the right end of the line.
  return Element("footer")
      .attr("id", "kq-footer")
      .attr("class",
            "flex items-center gap-3 border-t border-slate-200 pt-2 text-xs text-slate-500 "
            "dark:border-slate-700 dark:text-slate-400")
      .child(Element("span")
                 .text(message(lang, "ui-today") + " ")
                 .child(Element("span")
                            .attr("class", "kq-total-today " + std::string(kFigure))
                            .text(minutes_text(p.today))
                            .build())
                 .build())
      .child(
          Element("span")
              .text(message(lang, "ui-yesterday") + " ")
              .child(Element("span").attr("class", kFigure).text(minutes_text(p.yesterday)).build())
              .build())
      .child(Element("span").attr("class", "flex-1").build())
      .child(p.children)
      .build();
}

}  // namespace kq_ui_kit::totals
