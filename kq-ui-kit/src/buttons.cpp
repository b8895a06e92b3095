#include <kq_ui_kit/buttons.h>
#include <kq_ui_kit/kit.h>

namespace kq_ui_kit {

namespace html = kq_web::html;
using detail::hook_class;
using detail::join;
using detail::plain_button;
using kq_web::component::on_click;

namespace buttons {

html::NodePtr PlayStop(const PlayStopProps& p) {
  const std::string_view word = p.running ? "stop" : "start";
  const std::string_view colour =
      p.running ? "bg-red-600 hover:bg-red-700" : "bg-blue-600 hover:bg-blue-700";
  return plain_button(join({hook_class(p.hook, "toggle"), hook_class(p.hook, word),
                            classes::kCircleButton, "text-white", colour}),
                      p.title)
      // One handler per meaning: a click made while this showed "stop" must not start a timer
      // after the newest rendering turned it into "start".
      .on(html::Event::Click, on_click(word, [cb = p.onclick] { cb(); }))
      // U+FE0E keeps the triangle a text glyph, not a coloured emoji.
      .text(p.running ? "\u25A0" : "\u25B6\uFE0E")
      .build();
}

html::NodePtr BookButton(const BookButtonProps& p) {
  const std::string_view tone =
      p.open ? "border-blue-500 text-blue-700 dark:text-blue-300"
             : "border-slate-300 text-slate-600 dark:border-slate-600 dark:text-slate-300";
  const std::string title = detail::message(use_lang(), "ui-book-open");
  return plain_button(join({hook_class(p.hook, "book"), classes::kCircleButton,
                            "border bg-white text-lg leading-none hover:bg-slate-50 "
                            "dark:bg-slate-800 dark:hover:bg-slate-700",
                            tone}),
                      title)
      .attr("aria-expanded", p.open ? "true" : "false")
      .on(html::Event::Click, on_click("book", [cb = p.onclick] { cb(); }))
      .text("+")
      .build();
}

}  // namespace buttons

}  // namespace kq_ui_kit
