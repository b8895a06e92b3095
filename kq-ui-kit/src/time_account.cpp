/*
 * Lays out three figures side by side, each a muted caption above a value: the signed balance,
 * what is left today and what is left this week. The grid turns the account line into plain cell
 * data first, and a separate component then draws each cell. The two sides meet in the optional
 * done text: whoever fills the cell decides whether it counts as done, and the drawing code merely
 * checks whether that text is set.
 */
#include <kq_ui_kit/kit.h>
#include <kq_ui_kit/model/account.h>
#include <kq_ui_kit/time_account.h>
#include <kq_web/component.h>

namespace kq_ui_kit {

namespace html = kq_web::html;
using detail::message;
using html::Element;
using kq_web::component::child;
using model::account::AccountCell;
using model::account::Tone;

namespace model::account {

// Zero and negative minutes alike count as done: the value becomes the emoji, done_text explains
// it, and sub is dropped, so a caller may pass an until time without checking first. From one
// minute upwards the duration message is the value, sub is kept, and done stays empty.
AccountCell account_cells(std::string label, kq_core::Minutes left, std::string done_text,
                          std::optional<std::string> sub, kq_i18n::Lang lang) {
  if (left.count <= 0) {
    return AccountCell{std::move(label), "\U0001F389", std::nullopt, std::move(done_text),
                       Tone::Neutral};
  }
  return AccountCell{std::move(label), message(lang, "ui-ta-left", "duration", minutes_text(left)),
                     std::move(sub), std::nullopt, Tone::Neutral};
}

}  // namespace model::account

namespace time_account {

html::NodePtr AccountGrid(const AccountGridProps& p) {
  const kq_i18n::Lang lang = use_lang();
  const auto& line = p.line;
  // Just the sign matters: a balance of 0 minutes stays neutral, while -1 already turns negative.
  const Tone tone = line.balance.count > 0   ? Tone::Positive
                    : line.balance.count < 0 ? Tone::Negative
                                             : Tone::Neutral;
  AccountCell balance{message(lang, "ui-ta-diff"), balance_text(line.balance), std::nullopt,
                      std::nullopt, tone};
  std::optional<std::string> until;
  if (line.until) until = message(lang, "ui-ta-until", "time", *line.until);
  AccountCell today =
      model::account::account_cells(message(lang, "ui-ta-today"), line.today_left,
                                    message(lang, "ui-ta-done-today"), std::move(until), lang);
  AccountCell week =
      model::account::account_cells(message(lang, "ui-ta-week"), line.week_left,
                                    message(lang, "ui-ta-done-week"), std::nullopt, lang);
  // All three children are the same component, so the keys diff, today and week are what tells
  // their instances apart.
  return Element("div")
      .attr("id", "kq-time-account")
      .attr("class",
            "mt-2 grid grid-cols-3 gap-1 border-t border-slate-200 pt-2 text-center text-sm "
            "dark:border-slate-700")
      .child(child(Cell, CellProps{"kq-ta-diff", std::move(balance)}, "diff"))
      .child(child(Cell, CellProps{"kq-ta-today", std::move(today)}, "today"))
      .child(child(Cell, CellProps{"kq-ta-week", std::move(week)}, "week"))
      .build();
}

html::NodePtr Cell(const CellProps& p) {
  const AccountCell& cell = p.cell;
  Element value("div");
  // A done cell shows nothing but an emoji, so the img role and the label give a screen reader the
  // wording instead. Tone colours are left out on this branch.
  if (cell.done) {
    value.attr("class", std::string(p.hook) + " kq-ta-done")
        .attr("role", "img")
        .attr("title", *cell.done)
        .attr("aria-label", *cell.done);
  } else {
    std::string cls = std::string(p.hook) + " font-mono tabular-nums";
    if (cell.tone == Tone::Positive) cls += " text-emerald-600 dark:text-emerald-400";
    if (cell.tone == Tone::Negative) cls += " text-red-600 dark:text-red-400";
    value.attr("class", cls);
  }
  value.text(cell.value);
  Element out("div");
  out.child(Element("div").attr("class", classes::kMutedText).text(cell.label).build())
      .child(value.build());
  if (cell.sub) {
    out.child(Element("div")
                  .attr("class", "kq-ta-until text-xs " + std::string(classes::kMutedText))
                  .text(*cell.sub)
                  .build());
  }
  return out.build();
}

}  // namespace time_account

}  // namespace kq_ui_kit
