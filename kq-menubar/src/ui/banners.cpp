/*
 * Renders the two notices shown above the panel's content: a connection problem with an optional
 * retry countdown and one button, and an available update with a download button. Both take Shared
 * from the context and return an empty node when there is nothing to report, so a caller can mount
 * them unconditionally. Clicks do no work here: they switch the tab signal or send a command to
 * the poll or action queue.
 */
#include <kq_i18n/translate.h>
#include <kq_menubar/actions.h>
#include <kq_menubar/poll.h>
#include <kq_menubar/state.h>
#include <kq_menubar/ui/banners.h>
#include <kq_runtime/reactive.h>

#include <string>
#include <variant>

namespace kq_menubar::ui::banners {

namespace rx = kq_runtime::reactive;
using kq_desktop_client::conn::ConnectionState;
using kq_web::component::on_click;
using kq_web::html::Element;
using kq_web::html::NodePtr;

// Whole seconds left, rounded down; zero once retry_at is reached or passed, which also keeps the
// unsigned result from wrapping.
uint64_t seconds_until(kq_core::Instant retry_at, kq_core::Instant now) {
  if (!(now < retry_at)) return 0;
  // Instants span a few hundred billion seconds, so the difference fits.
  int64_t seconds = retry_at.unix_seconds() - now.unix_seconds();
  // The seconds difference counts one too many when the fraction of retry_at is the smaller one:
  // from 97.5 to 100.2 it gives 3, but only 2 full seconds remain.
  if (retry_at.subsec_nanos() < now.subsec_nanos()) --seconds;
  return static_cast<uint64_t>(seconds);
}

NodePtr ConnectionBanner(const ConnectionBannerProps& props) {
  const Shared& shared = rx::use_context<Shared>();
  const auto problem = props.state.problem(shared.lang);
  if (!problem) return kq_web::html::nothing();

  Element row("div");
  row.attr("class", "mt-1 flex items-center gap-2");
  // The clock is read only inside this branch, so without a scheduled retry the banner does not
  // depend on shared.now.
  if (const auto& retry_at = shared.retry_at.get()) {
    const uint64_t seconds = seconds_until(*retry_at, shared.now.get());
    row.child(Element("span")
                  .attr("class", "text-[11px] tabular-nums")
                  .text(shared.lang.lookup("client-retry-in",
                                           kq_i18n::translate::Args().set("seconds", seconds)))
                  .build());
  }
  // Takes up the free width, so the button stays at the right edge with or without the countdown.
  row.child(Element("span").attr("class", "flex-1").build());

  // These two states are dealt with in the settings form, which holds the service URL and the
  // login; any other reported problem gets the retry button.
  const bool to_settings = std::holds_alternative<ConnectionState::NotConfigured>(props.state) ||
                           std::holds_alternative<ConnectionState::Unauthorized>(props.state);
  Element button("button");
  button.attr("class", "rounded bg-amber-600 px-2 py-0.5 text-white");
  if (to_settings) {
    button.on(kq_web::html::Event::Click,
              on_click("open-settings", [tab = shared.tab] { tab.set(state::kTabSettings); }));
    button.text(shared.lang.lookup("client-open-settings"));
  } else {
    // The handler captures a copy of the sender, not this reference, so it does not rely on the
    // context entry staying in place.
    const auto& poll = rx::use_context<poll::Sender>();
    button.on(kq_web::html::Event::Click, on_click("retry", [poll] { poll.send(PollCmd::Now); }));
    button.text(shared.lang.lookup("client-retry-now"));
  }
  row.child(button.build());

  return Element("div")
      .attr("class",
            "mb-2 rounded border border-amber-300 bg-amber-50 px-2 py-1 text-sm text-amber-900 "
            "dark:border-amber-700 dark:bg-amber-950 dark:text-amber-100")
      .child(Element("p").text("\u26a0 " + *problem).build())
      .child(row.build())
      .build();
}

NodePtr UpdateBanner(const kq_web::component::NoProps&) {
  const Shared& shared = rx::use_context<Shared>();
  const auto& update = shared.update.get();
  if (!update) return kq_web::html::nothing();
  const auto& actions = rx::use_context<actions::Sender>();
  return Element("div")
      .attr("class",
            "mb-2 flex items-center gap-2 rounded bg-blue-100 px-2 py-1.5 text-blue-900 "
            "dark:bg-blue-950 dark:text-blue-200")
      .child(Element("p")
                 .attr("class", "flex-1")
                 .text(shared.lang.lookup("menu-update-available", kq_i18n::translate::Args().set(
                                                                       "version", update->version)))
                 .build())
      .child(Element("button")
                 .attr("class", "rounded bg-blue-600 px-2 py-0.5 text-white")
                 .on(kq_web::html::Event::Click, on_click("download",
                                                          [actions, url = update->url] {
                                                            // The URL was copied when the banner was rendered,
                                                            // so the click opens the update that this banner
                                                            // names, even if shared.update has changed since.
                                                            actions.send(
                                                                Action(Action::OpenUrl{url}));
                                                          }))
                 .text(shared.lang.lookup("menu-update-download"))
                 .build())
      .build();
}

}  // namespace kq_menubar::ui::banners
