/*
 * Draws the window and, on its first render, starts the tasks behind it. wire() creates the shared
 * signals and the poll, events and actions queues with their consumers, and puts signals and
 * senders into the context for the components below. App then runs the startup and tray hooks and
 * draws the header, the notice bar and the content of the chosen tab. Clicks go back through the
 * signals: Tab sets shared.tab and NoticeBar clears shared.notice, which redraws the components
 * that read them.
 */
#include <kq_desktop_client/system.h>
#include <kq_log/log.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/actions/ctx.h>
#include <kq_menubar/events.h>
#include <kq_menubar/poll.h>
#include <kq_menubar/startup.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/activity.h>
#include <kq_menubar/ui/app.h>
#include <kq_menubar/ui/banners.h>
#include <kq_menubar/ui/booking.h>
#include <kq_menubar/ui/overview.h>
#include <kq_menubar/ui/settings_form.h>
#include <kq_menubar/ui/startup.h>
#include <kq_menubar/ui/tray_hooks.h>
#include <kq_menubar/window.h>
#include <kq_runtime/channel.h>
#include <kq_runtime/reactive.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace kq_menubar::ui {

namespace rx = kq_runtime::reactive;
using kq_web::component::child;
using kq_web::component::NoProps;
using kq_web::component::on_click;
using kq_web::html::Element;
using kq_web::html::Event;
using kq_web::html::NodePtr;

namespace {

// What the first render makes and every later render hands back.
struct Wiring {
  Startup startup;
  Shared shared;
  Window window;
  poll::Sender poll;
  actions::Sender actions;
};

// Steps that happen once, in this order: each consumer exists before those that hold its
// queue's sender.
Wiring wire() {
  // Startup and Window must already be in the context when App is first drawn; Shared is made here
  // from the first.
  Startup startup = rx::use_context<Startup>();
  Shared shared = Shared::create(startup);
  // The components below find the signals through this context. The copies given to the tasks
  // refer to the same signals, so what a task sets shows up in the window.
  rx::provide_context(shared);
  rx::provide_context(startup.lang);
  Window window = rx::use_context<Window>();

  // The poll queue comes first because the events and actions consumers both receive a copy of its
  // sender.
  auto [poll_tx, poll_rx] = kq_runtime::channel::channel<PollCmd>();
  rx::spawn_scoped(poll::run(std::move(poll_rx), shared));
  rx::provide_context(poll_tx);

  auto [events_tx, events_rx] = kq_runtime::channel::channel<EventsCmd>();
  rx::spawn_scoped(events::run(std::move(events_rx), shared, poll_tx));
  rx::provide_context(events_tx);
  // This needs the events sender, so it can only follow the creation of that channel.
  events::reconnect_on_change(shared, events_tx);

  auto [actions_tx, actions_rx] = kq_runtime::channel::channel<Action>();
  rx::spawn_scoped(actions::run(std::move(actions_rx), actions::Ctx(poll_tx, window, shared)));
  rx::provide_context(actions_tx);

  // poll_tx may be moved only now, after the context and both other consumers have their copies.
  return Wiring{std::move(startup), shared, std::move(window), std::move(poll_tx),
                std::move(actions_tx)};
}

rx::Memo<std::optional<kq_gnome_wasm::summary::Summary>> live_summary(const Shared& shared) {
  return rx::use_memo([shared]() -> std::optional<kq_gnome_wasm::summary::Summary> {
    // The clock first, so the memo follows it also while there is no state document.
    const kq_core::Instant now = shared.now.get();
    const auto& state = shared.state.get();
    if (!state) return std::nullopt;
    // The time zone is asked for at the same instant, so both arguments belong to one moment.
    return kq_gnome_wasm::summary::summarize(*state, now, kq_desktop_client::system::local_tz(now));
  });
}

std::string_view theme_word(kq_core::settings::Theme theme) {
  switch (theme) {
    case kq_core::settings::Theme::Light:
      return "light";
    case kq_core::settings::Theme::Dark:
      return "dark";
    case kq_core::settings::Theme::Auto:
      break;
  }
  // Auto yields an empty word, so the root element gets neither theme class.
  return "";
}

NodePtr content(uint8_t tab) {
  switch (tab) {
    case state::kTabOverview:
      return child(overview::Overview, "overview");
    case state::kTabBook:
      return child(booking::BookingForm, "booking");
    case state::kTabActivity:
      return child(activity::Activity, "activity");
    // Settings is the default case, so a number without a case of its own also shows the settings
    // form instead of an empty window.
    default:
      return child(settings_form::SettingsForm, "settings");
  }
}

// The order here is the order of the tabs in the header. The number is what shared.tab holds and
// what content() switches on, so the two must agree.
constexpr std::array<std::pair<std::string_view, uint8_t>, 4> kTabs = {{
    {"client-tab-overview", state::kTabOverview},
    {"client-book", state::kTabBook},
    {"client-activity", state::kTabActivity},
    {"client-tab-settings", state::kTabSettings},
}};

}  // namespace

NodePtr App(const NoProps&) {
  // wire runs in the first render only; later renders get the same Wiring back. Without this, each
  // render would start further consumers and make new signals.
  const Wiring& wiring = rx::Hooks::current().use<Wiring>(wire);
  const Shared& shared = wiring.shared;
  startup::use_startup(wiring.startup.show_window, shared, wiring.poll, wiring.actions,
                       wiring.window);
  const auto summary = live_summary(shared);
  // The context receives the memo itself and not its present value, so providing it once is enough
  // for readers to see later summaries.
  rx::use_once([&] { rx::provide_context(LiveSummary{summary}); });
  tray_hooks::use_tray(shared, summary, wiring.actions, wiring.window);
  rx::use_once([&] {
    // The observer is optional, and so is its callback. It is called once, after the context, the
    // consumers and the tray hook are set up.
    if (const auto* observer = rx::find_context<AppObserver>(); observer && observer->wired)
      observer->wired(shared, wiring.poll, wiring.actions);
  });

  // These reads subscribe App, so choosing a tab or changing the settings redraws the whole frame,
  // including the theme class.
  const uint8_t tab = shared.tab.get();
  const auto& settings = shared.settings.get();
  Element header("header");
  header.attr("class",
              "flex min-w-0 items-end gap-0.5 border-b border-slate-200 px-2 pt-1 "
              "dark:border-slate-700");
  for (const auto& [id, number] : kTabs) {
    // The key is made from the number and not from the label, so it stays the same in every
    // language. Each Tab gets its own number and the chosen one to compare.
    header.child(
        child(Tab, TabProps{shared.lang.lookup(id), number, tab}, "tab-" + std::to_string(number)));
  }
  const std::string close = shared.lang.lookup("menu-close");
  // The button hides the window and does not end the program; quitting has its own action in the
  // tray menu. Its visible text is only a symbol, so the label is given to screen readers
  // separately.
  header.child(
      Element("button")
          .attr("class",
                "mb-1 ml-auto shrink-0 self-center rounded px-2 py-0.5 text-slate-500 "
                "hover:bg-slate-200 dark:hover:bg-slate-800")
          .attr("title", close)
          .attr("aria-label", close)
          .on(Event::Click, on_click("close", [window = wiring.window] { window->hide(); }))
          .text("\u2715")
          .build());

  // The theme word comes first in the class list and may be empty, which is why the next part
  // begins with a space. The dark: classes of the whole window depend on it.
  return Element("div")
      .attr("class", std::string(theme_word(settings.theme)) +
                         " flex h-screen w-screen flex-col overflow-hidden bg-slate-50 text-sm "
                         "text-slate-900 select-none scheme-light dark:bg-slate-900 "
                         "dark:text-slate-100 dark:scheme-dark")
      .child(header.build())
      .child(child(NoticeBar, "notice"))
      .child(Element("main")
                 .attr("class", "flex-1 overflow-y-auto scrollbar-thin p-2")
                 .child(content(tab))
                 .build())
      .build();
}

NodePtr Tab(const TabProps& props) {
  const Shared& shared = rx::use_context<Shared>();
  // The chosen number comes in through the props, so Tab itself does not subscribe to shared.tab;
  // App does and passes it down.
  const bool current = props.tab == props.current;
  // Both states have a bottom border of the same width, transparent when not chosen, so the labels
  // do not move when the tab changes.
  return Element("button")
      .attr("class",
            std::string("min-w-0 cursor-pointer truncate border-b-2 px-1.5 py-1.5 text-sm ") +
                (current ? "border-blue-600 font-medium text-blue-700 dark:text-blue-300"
                         : "border-transparent text-slate-600 hover:text-slate-900 "
                           "dark:text-slate-300 dark:hover:text-slate-100"))
      .on(Event::Click, on_click("select", [tab = shared.tab, n = props.tab] { tab.set(n); }))
      .text(props.label)
      .build();
}

NodePtr NoticeBar(const NoProps&) {
  const Shared& shared = rx::use_context<Shared>();
  const auto& notice = shared.notice.get();
  // With no notice the bar takes no space. Clicking a shown notice empties the signal, which leads
  // back here.
  if (!notice) return kq_web::html::nothing();
  // A button, so that the keyboard reaches it (Tab, then Enter or Space) and a screen reader
  // announces it by its text, with the dismiss hint as its description. As a flex item it spans
  // the window like the block it replaces; "text-left" undoes a button's centred text.
  return Element("button")
      .attr("type", "button")
      .attr("class", notice->is_error
                         ? "mx-3 mt-2 cursor-pointer rounded bg-red-100 px-2 py-1 text-left "
                           "text-red-800 dark:bg-red-950 dark:text-red-200"
                         : "mx-3 mt-2 cursor-pointer rounded bg-emerald-100 px-2 py-1 text-left "
                           "text-emerald-800 dark:bg-emerald-950 dark:text-emerald-200")
      .attr("title", shared.lang.lookup("menu-dismiss"))
      .on(Event::Click,
          on_click("dismiss", [notice_signal = shared.notice] { notice_signal.set(std::nullopt); }))
      .text(notice->text)
      .build();
}

}  // namespace kq_menubar::ui
