#include <kq_core/booking.h>
#include <kq_core/ids.h>
#include <kq_core/text.h>
#include <kq_desktop_client/system.h>
#include <kq_i18n/translate.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/app.h>
#include <kq_menubar/ui/booking.h>
#include <kq_menubar/ui/form.h>
#include <kq_runtime/executor.h>
#include <kq_runtime/reactive.h>
#include <kq_ui_kit/kit.h>

#include <cstdint>
#include <string>
#include <utility>

namespace kq_menubar::ui::booking {

namespace rx = kq_runtime::reactive;
using kq_core::Minutes;
using kq_i18n::Lang;
using kq_i18n::translate::Args;
using kq_web::component::NoProps;
using kq_web::component::on_change;
using kq_web::component::on_input;
using kq_web::component::on_submit;
using kq_web::html::Element;
using kq_web::html::Event;
using kq_web::html::NodePtr;

namespace {

using form::kField;
using form::kLabel;
const std::string kSubmit = "mt-2 " + std::string(form::kPrimary);

// What a duration is read against: the day's length and today's local date.
struct Reading {
  Minutes day_minutes{480};
  kq_core::CivilDate today;
};

// Today from the wall clock of this moment, not the one-second clock, so that a booking typed
// just after midnight names the new day.
Reading reading(const Shared& shared, bool track) {
  Reading r;
  const auto& state = track ? shared.state.get() : shared.state.peek();
  if (state) r.day_minutes = state->preferences.minutes_per_day;
  const kq_core::Instant now =
      state::to_instant(rx::Runtime::current().executor().clock().system_now());
  r.today = kq_desktop_client::system::local_tz(now).local_date(now);
  return r;
}

NodePtr label(Lang lang, std::string_view id) {
  return Element("label").attr("class", kLabel).text(lang.lookup(id)).build();
}

NodePtr option(const std::string& value, const std::string& text) {
  return Element("option").key(value).attr("value", value).text(text).build();
}

}  // namespace

Preview preview(std::string_view duration, Minutes day_minutes, kq_core::CivilDate today,
                Lang lang) {
  if (kq_core::text::trim(duration).empty()) {
    return Preview{lang.lookup("client-duration-hint"), kLabel, false};
  }
  const auto parsed = kq_core::booking::parse_booking(duration, day_minutes, today.year());
  if (!parsed) {
    return Preview{lang.booking_error(parsed.error()), "text-xs text-red-600 dark:text-red-400",
                   false};
  }
  const Minutes minutes = parsed.value().minutes;
  const std::string date = lang.date(parsed.value().date.value_or(today));
  const bool correction = minutes.count < 0;
  return Preview{
      lang.lookup(correction ? "core-booking-preview-correction" : "core-booking-preview",
                  Args()
                      .set("duration", kq_ui_kit::minutes_text(correction ? -minutes : minutes))
                      .set("date", date)),
      "text-xs text-emerald-700 dark:text-emerald-400", true};
}

NodePtr BookingForm(const NoProps&) {
  const Shared& shared = rx::use_context<Shared>();
  const auto& queue = rx::use_context<actions::Sender>();
  const auto& summary = rx::use_context<LiveSummary>().memo.get();
  const Lang lang = shared.lang;

  std::string initial(kWorkingTime);
  if (summary) {
    for (const auto& ticket : summary->tickets) {
      if (!ticket.running) continue;
      initial = ticket.key;
      break;
    }
  }
  const auto target = rx::use_signal(std::move(initial));
  const auto duration = rx::use_signal(std::string());
  const auto note = rx::use_signal(std::string());
  // The number of this form's booking on its way (0: none). The button rests until the
  // dispatcher has finished that very booking, so that a second click does not book the same
  // text twice; notices come and go meanwhile for other reasons (a dismissal, an earlier write,
  // the update check) and tell nothing about it. After a success the overview is shown, which
  // ends this form; after a failure the typed text stays, to be corrected or sent again: a
  // submit does not clear the fields.
  const auto sent = rx::use_signal(uint64_t{0});
  // A target chosen elsewhere (a book button, the tray's book rows) replaces the form's.
  rx::use_effect([choice = shared.book_choice, target] {
    const auto& pending = choice.get();
    if (!pending) return;
    target.set(pending->value());
    choice.set(std::nullopt);
  });

  const std::string& chosen = target.get();
  const Reading r = reading(shared, true);
  const Preview shown = preview(duration.get(), r.day_minutes, r.today, lang);
  // Bookings end in the order they were sent.
  const bool waiting = shared.book_done.get() < sent.get();

  Element select("select");
  select.attr("class", kField).attr("value", chosen);
  select.on(Event::Change, on_change("target", [target](const std::string& v) { target.set(v); }));
  select.child(option(std::string(kWorkingTime), lang.lookup("ui-working-time")));
  bool listed = chosen == kWorkingTime;
  if (summary) {
    for (const auto& ticket : summary->tickets) {
      select.child(option(ticket.key, ticket.label + " " + ticket.title));
      listed = listed || ticket.key == chosen;
    }
    for (const auto& page : summary->pages) {
      if (listed || page.key != chosen) continue;
      select.child(option(page.key, page.label + " " + page.title));
      listed = true;
    }
  }
  // A target no option names (its ticket was untracked meanwhile) is still what gets booked:
  // show it rather than a blank selection.
  if (!listed) select.child(option(chosen, kq_core::ids::TicketKey::short_ref(chosen)));

  auto submit = [shared, queue, target, duration, note, sent] {
    if (shared.book_done.peek() < sent.peek()) return;
    // Read what is being sent, not what the last render showed: an input event handled in the
    // same turn may have changed it.
    const std::string text(kq_core::text::trim(duration.peek()));
    const Reading now = reading(shared, false);
    if (!preview(text, now.day_minutes, now.today, shared.lang).readable) return;
    const std::string& to = target.peek();
    kq_core::proto::BookTargetDto dto =
        to == kWorkingTime
            ? kq_core::proto::BookTargetDto{kq_core::proto::BookTargetDto::WorkingTime{}}
            : kq_core::proto::BookTargetDto{
                  kq_core::proto::BookTargetDto::Ticket{kq_core::ids::TicketKey(to)}};
    const uint64_t id = shared.book_sent.peek() + 1;
    shared.book_sent.set(id);
    queue.send(
        Action::Book{kq_core::proto::BookRequest{std::move(dto), text,
                                                 std::string(kq_core::text::trim(note.peek()))},
                     id});
    sent.set(id);
  };

  return Element("form")
      .attr("class", "flex flex-col gap-2")
      .on(Event::Submit, on_submit("book", submit))
      .child(label(lang, "client-book-on"))
      .child(select.build())
      .child(label(lang, "client-duration"))
      .child(Element("input")
                 .attr("class", kField)
                 .attr("placeholder", lang.lookup("client-duration-placeholder"))
                 .flag("autofocus", true)
                 .attr("value", duration.get())
                 .on(Event::Input,
                     on_input("duration", [duration](const std::string& v) { duration.set(v); }))
                 .build())
      .child(Element("p").attr("class", shown.css).text(shown.text).build())
      .child(label(lang, "client-note-optional"))
      .child(Element("input")
                 .attr("class", kField)
                 .attr("value", note.get())
                 .on(Event::Input, on_input("note", [note](const std::string& v) { note.set(v); }))
                 .build())
      .child(Element("button")
                 .attr("type", "submit")
                 .attr("class", kSubmit)
                 .flag("disabled", !shown.readable || waiting)
                 .text(lang.lookup("client-book"))
                 .build())
      .build();
}

}  // namespace kq_menubar::ui::booking
