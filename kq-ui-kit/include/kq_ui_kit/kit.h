// kq-ui-kit: stateless view components of the window (buttons, ticket row, working-time row,
// time-account grid, day totals, activity list) and the view-model records their hosts fill.
//
// A kit component is a pure function of its props record and of the UI language: it builds a
// node tree (kq_web/html.h) and reports what the user asked for only through callbacks its host
// passed in. It keeps no state, starts nothing and reads no application state. Hosts render it
// with kq_web::component::child(), which renders it again only when its props compare unequal.
//
// This header holds what every component shares: the language hook, the duration texts and the
// class sets of the stylesheet (Tailwind utility classes with "dark:" variants). Hook classes and
// ids start with "kq" so that the page and the stylesheet can find elements.
#pragma once

#include <kq_core/instant.h>
#include <kq_core/units.h>
#include <kq_i18n/lang.h>
#include <kq_web/html.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace kq_ui_kit {

// The language the calling component shows its texts in: the nearest `kq_i18n::Lang` context
// value, looked up on the instance's first render and kept; English when none is provided. A
// hook: call it once per render of a component, in the same place.
kq_i18n::Lang use_lang();

// Duration texts. Every 64-bit value prints, the smallest included.
// "-" below zero, whole hours, ":" and two-digit minutes: -5 gives "-0:05", 1500 "25:00".
std::string minutes_text(kq_core::Minutes minutes);
// The same sign rule with two-digit minutes and seconds: 3725 gives "1:02:05".
std::string seconds_text(kq_core::Seconds seconds);
// "+0:01" above zero, "±0:00" at zero, "-1:30" below.
std::string balance_text(kq_core::Minutes minutes);

// Class sets shared by several components.
namespace classes {
inline constexpr std::string_view kCircleButton =
    "flex h-8 w-8 shrink-0 cursor-pointer items-center justify-center rounded-full";
inline constexpr std::string_view kMutedText = "text-xs text-slate-500 dark:text-slate-400";
inline constexpr std::string_view kLinkText =
    "cursor-pointer text-sm text-blue-700 hover:underline dark:text-blue-300";
inline constexpr std::string_view kCardBase = "rounded-lg border bg-white p-2 dark:bg-slate-800";
inline constexpr std::string_view kCardRunning =
    "border-blue-400 ring-1 ring-blue-300 dark:border-blue-500";
inline constexpr std::string_view kCardIdle = "border-slate-200 dark:border-slate-700";
inline constexpr std::string_view kFigureToday = "font-mono text-sm tabular-nums";
inline constexpr std::string_view kFigureRunning =
    "font-mono text-xs tabular-nums text-blue-700 dark:text-blue-300";

// The class text of a card: the base, then the running or the idle border.
std::string card(bool running);
}  // namespace classes

namespace detail {
// The catalogue message `id` in `lang`, without arguments or with one named text argument.
std::string message(kq_i18n::Lang lang, std::string_view id);
std::string message(kq_i18n::Lang lang, std::string_view id, std::string_view name,
                    std::string_view value);
// The whole seconds from `started` to `now` (fractions dropped), 0 when `now` is not later.
kq_core::Seconds running_seconds(kq_core::Instant started, kq_core::Instant now);
// The parts joined by single spaces.
std::string join(std::initializer_list<std::string_view> parts);
// "{hook}-{role}".
std::string hook_class(std::string_view hook, std::string_view role);
// A button that submits nothing, with `classes` and `title` as its tooltip and accessible name.
kq_web::html::Element plain_button(std::string classes, const std::string& title);
}  // namespace detail

}  // namespace kq_ui_kit
