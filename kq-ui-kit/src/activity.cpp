#include <kq_runtime/reactive.h>
#include <kq_ui_kit/activity.h>
#include <kq_ui_kit/kit.h>

#include <set>

namespace kq_ui_kit::activity {

namespace html = kq_web::html;
using detail::message;
using html::Element;
using kq_web::component::child;
using kq_web::component::RenderCallback;
using model::activity::ActivityRow;
using model::activity::ActivityTicket;

namespace {

// Whether a repeated sibling key is the host's mistake (an entry id given twice) or expected (a
// day comes back as a section of its own when the feed is not in date order).
enum class Repeat : uint8_t { Expected, ProgrammingError };

// The key of the sibling at `position`: the host's own key; should a key repeat, the repeat
// carries its position so that the page and the renderer still tell the siblings apart. A repeat
// that should not happen stops debug builds.
std::string sibling_key(std::set<std::string, std::less<>>& seen, std::string key, size_t position,
                        Repeat repeat) {
  if (seen.insert(key).second) return key;
  kq_runtime::reactive::detail::debug_check(repeat == Repeat::Expected,
                                            "two activity items with the same key");
  do {
    key += '#';
    key += std::to_string(position);
  } while (!seen.insert(key).second);
  return key;
}

std::string_view badge_colour(std::string_view kind) {
  if (kind == "booked") {
    return "bg-emerald-100 text-emerald-700 dark:bg-emerald-900 dark:text-emerald-200";
  }
  if (kind == "started") return "bg-blue-100 text-blue-700 dark:bg-blue-900 dark:text-blue-200";
  if (kind == "stopped") return "bg-red-100 text-red-700 dark:bg-red-900 dark:text-red-200";
  return "bg-slate-200 text-slate-700 dark:bg-slate-700 dark:text-slate-200";
}

// Calls the host's link closure inside an instance of its own per entry, so that what the
// closure renders with child() is keyed per entry, not per ticket (a ticket repeats in a list).
struct LinkSlotProps {
  ActivityTicket ticket;
  RenderCallback<ActivityTicket> link;

  // Never equal: the list asks for the link on each of its renders.
  bool operator==(const LinkSlotProps&) const { return false; }
};

html::NodePtr LinkSlot(const LinkSlotProps& p) {
  return p.link(p.ticket);
}

constexpr std::string_view kTargetBase =
    "kq-activity-target text-sm text-slate-900 dark:text-slate-100";

html::NodePtr target_block(const ActivityRow& row, const ActivityListProps& p,
                           const std::string& slot_key) {
  if (row.ticket && p.link) {
    return Element("div")
        .attr("class", std::string(kTargetBase) + " flex min-w-0 items-baseline gap-1.5")
        .attr("title", row.target)
        .child(child(LinkSlot, LinkSlotProps{*row.ticket, p.link}, slot_key))
        .child(Element("span").attr("class", "truncate").text(row.ticket->title).build())
        .build();
  }
  return Element("div")
      .attr("class", std::string(kTargetBase) + " truncate")
      .attr("title", row.target)
      .text(row.target)
      .build();
}

html::NodePtr list_item(const ActivityRow& row, const ActivityListProps& p, const std::string& key,
                        const std::string& slot_key) {
  return Element("li")
      .key(key)
      .attr("class", "kq-activity-row flex items-start gap-2")
      .attr("data-kind", row.kind)
      .child(Element("span")
                 .attr("class",
                       "mt-0.5 flex h-5 w-5 shrink-0 items-center justify-center rounded-full "
                       "text-[10px] " +
                           std::string(badge_colour(row.kind)))
                 .text(row.icon)
                 .build())
      .child(Element("span")
                 .attr("class",
                       "w-10 shrink-0 pt-0.5 text-right font-mono text-xs tabular-nums "
                       "text-slate-500 dark:text-slate-400")
                 .text(row.time)
                 .build())
      .child(Element("div")
                 .attr("class", "min-w-0 flex-1")
                 .child(target_block(row, p, slot_key))
                 .child(Element("div")
                            .attr("class", "kq-activity-detail " + std::string(classes::kMutedText))
                            .text(row.detail)
                            .build())
                 .build())
      .build();
}

}  // namespace

html::NodePtr ActivityList(const ActivityListProps& p) {
  const kq_i18n::Lang lang = use_lang();
  Element list("div");
  list.attr("class", "kq-activity flex flex-col gap-2");
  if (p.days.empty()) {
    list.child(Element("p")
                   .attr("class", "kq-activity-empty py-1 " + std::string(classes::kMutedText))
                   .text(message(lang, "ui-activity-empty"))
                   .build());
  }
  std::set<std::string, std::less<>> day_keys;
  for (size_t d = 0; d < p.days.size(); ++d) {
    const auto& day = p.days[d];
    const std::string day_key = sibling_key(day_keys, day.date.to_string(), d, Repeat::Expected);
    std::set<std::string, std::less<>> row_keys;
    Element items("ul");
    items.attr("class", "flex flex-col gap-1");
    for (size_t r = 0; r < day.rows.size(); ++r) {
      const std::string row_key =
          sibling_key(row_keys, day.rows[r].id, r, Repeat::ProgrammingError);
      items.child(list_item(day.rows[r], p, row_key, day_key + "/" + row_key));
    }
    list.child(Element("section")
                   .key(day_key)
                   .attr("class", "kq-activity-day")
                   .child(Element("h3")
                              .attr("class",
                                    "mb-1 text-[11px] font-semibold tracking-wide text-slate-500 "
                                    "uppercase dark:text-slate-400")
                              .text(day.label)
                              .build())
                   .child(items.build())
                   .build());
  }
  if (p.on_show_all) {
    list.child(Element("button")
                   .attr("class", "kq-activity-all self-start " + std::string(classes::kLinkText))
                   .attr("type", "button")
                   .on(html::Event::Click,
                       kq_web::component::on_click("all", [cb = p.on_show_all] { cb(); }))
                   .text(message(lang, "ui-activity-show-all"))
                   .build());
  }
  return list.build();
}

html::NodePtr ForgeLink(const ForgeLinkProps& p) {
  // The page keeps every link from navigating; the host opens the URL in the browser.
  return Element("a")
      .attr("class", "kq-activity-forge shrink-0 whitespace-nowrap font-medium " +
                         std::string(classes::kLinkText))
      .attr("href", p.ticket.url)
      .on(html::Event::Click,
          kq_web::component::on_click("open", [cb = p.onopen, url = p.ticket.url] { cb(url); }))
      .text(p.ticket.reference)
      .build();
}

}  // namespace kq_ui_kit::activity
