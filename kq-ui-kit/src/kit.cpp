/*
 * Gives the kit's components their shared ground: the UI language, duration texts and the strings
 * and buttons they build on. A component takes its language from the hook and passes it to the
 * message lookups, while durations go to the kq_core formatters. Apart from the hook, which keeps
 * its answer in the calling instance, the functions work from their arguments alone.
 */
#include <kq_core/format.h>
#include <kq_i18n/translate.h>
#include <kq_runtime/reactive.h>
#include <kq_ui_kit/kit.h>

#include <optional>

namespace kq_ui_kit {

namespace rx = kq_runtime::reactive;
using kq_i18n::Lang;

Lang use_lang() {
  // Found or not, the answer of the first render is kept: the language of a window does not
  // change under a mounted component.
  const auto& found = rx::Hooks::current().use<std::optional<Lang>>([]() -> std::optional<Lang> {
    // Copies the value out, so the kept state holds no pointer into the context.
    if (const Lang* lang = rx::find_context<Lang>()) return *lang;
    return std::nullopt;
  });
  return found.value_or(Lang::En);
}

std::string minutes_text(kq_core::Minutes minutes) {
  return kq_core::format::format_hhmm(minutes);
}

std::string seconds_text(kq_core::Seconds seconds) {
  return kq_core::format::format_hhmmss(seconds);
}

std::string balance_text(kq_core::Minutes minutes) {
  return kq_core::format::format_signed_hhmm(minutes);
}

namespace classes {
std::string card(bool running) {
  std::string out(kCardBase);
  out += ' ';
  out += running ? kCardRunning : kCardIdle;
  return out;
}
}  // namespace classes

namespace detail {
std::string message(Lang lang, std::string_view id) {
  return lang.lookup(id);
}

std::string message(Lang lang, std::string_view id, std::string_view name, std::string_view value) {
  return lang.lookup(id, kq_i18n::translate::Args().set(name, value));
}

kq_core::Seconds running_seconds(kq_core::Instant started, kq_core::Instant now) {
  if (now <= started) return {};
  int64_t seconds = kq_core::sat_sub(now.unix_seconds(), started.unix_seconds());
  // Borrows a second when the fraction is smaller: from 10.9 s to 12.1 s gives 12 - 10 = 2, then 1
  // whole second.
  if (now.subsec_nanos() < started.subsec_nanos()) --seconds;  // now > started: stays >= 0
  return {seconds};
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    // The test looks at the output, not the part: leading empty parts add no space, a later empty
    // one leaves an extra space.
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

std::string hook_class(std::string_view hook, std::string_view role) {
  std::string out(hook);
  out += '-';
  out += role;
  return out;
}

kq_web::html::Element plain_button(std::string classes, const std::string& title) {
  kq_web::html::Element button("button");
  // Without a type, HTML makes a button inside a form a submit button.
  button.attr("type", "button")
      .attr("class", std::move(classes))
      .attr("title", title)
      .attr("aria-label", title);
  return button;
}
}  // namespace detail

}  // namespace kq_ui_kit
