// The two banners at the top of the overview tab: why there is no current data (with the countdown
// to the next automatic poll and one button: open the settings, or retry now), and an available
// update with its download button. Stateless: they read the shared signals and act through the
// current-tab signal, the poll queue or the action queue. Main thread, inside a render.
#pragma once

#include <kq_core/instant.h>
#include <kq_desktop_client/conn.h>
#include <kq_web/component.h>
#include <kq_web/html.h>

#include <cstdint>
#include <optional>

namespace kq_menubar::ui::banners {

struct ConnectionBannerProps {
  kq_desktop_client::conn::ConnectionState state;  // a copy of `Shared::conn`
  bool operator==(const ConnectionBannerProps&) const = default;
};

// Nothing while connecting or connected.
kq_web::html::NodePtr ConnectionBanner(const ConnectionBannerProps& props);

// Nothing without a known update.
kq_web::html::NodePtr UpdateBanner(const kq_web::component::NoProps&);

// Whole seconds from `now` to `retry_at`, truncated toward zero, never negative.
uint64_t seconds_until(kq_core::Instant retry_at, kq_core::Instant now);

}  // namespace kq_menubar::ui::banners
