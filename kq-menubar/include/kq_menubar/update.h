// Updates of this client: the record of an available update, the versions-feed rules that decide
// whether one is offered, and the check the poll loop runs now and then.
//
// The feed is asked without the device token. An entry is offered only when it is newer than the
// running build and its download URL is https with a host, or plain http to a loopback host (a
// local test service); any other URL is refused, so a feed cannot send users to an unprotected
// download.
#pragma once

#include <kq_core/proto/versions.h>
#include <kq_desktop_client/notice.h>
#include <kq_i18n/lang.h>
#include <kq_runtime/task.h>
#include <kq_service_client/client.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace kq_menubar::state {
class Shared;
}

namespace kq_menubar::update {

inline constexpr std::string_view kTarget = "kq_menubar::update";
// The running build's version, as the version line and the feed comparison use it.
inline constexpr std::string_view kOwnVersion = "1.3.31";

// An available update: the feed's version and download URL, both as the feed gives them.
struct UpdateInfo {
  std::string version;
  std::string url;

  // The update the feed offers this client, or none: the first "macos" entry only, newer than
  // `own_version`, with an acceptable URL (a refused URL logs WARN "update ignored: not an
  // https URL").
  static std::optional<UpdateInfo> from_feed(const kq_core::proto::versions::VersionsResponse& feed,
                                             std::string_view own_version = kOwnVersion);

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// `UpdateInfo { version: "…", url: "…" }`
std::string log_form(const UpdateInfo& info);
std::ostream& operator<<(std::ostream& out, const UpdateInfo& info);

// Whether a download URL may be offered: https with a host, or http to 127.0.0.0/8, ::1 or
// "localhost" (any letter case).
bool acceptable_download_url(std::string_view url);

namespace checked {
struct UpToDate {
  friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct Available {
  std::string version;
  friend bool operator==(const Available&, const Available&) = default;
};
struct Failed {
  std::string error;  // the text shown after "update failed"
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace checked

// The outcome of one update check.
struct Checked : std::variant<checked::UpToDate, checked::Available, checked::Failed> {
  using UpToDate = checked::UpToDate;
  using Available = checked::Available;
  using Failed = checked::Failed;
  using variant::variant;
};

// The message-bar answer to a check the user asked for: "menu-update-none",
// "menu-update-available" (information) or "menu-update-failed" (an error).
kq_desktop_client::notice::Notice answer(const Checked& checked, kq_i18n::Lang lang);

// One check against the client's versions feed: stores a new or different offer in
// `Shared::update` (a feed without an offer, or without a feed, clears it); a failed request
// leaves it alone. Main thread.
kq_runtime::task::Task<Checked> check(kq_service_client::client::ServiceClient client,
                                      state::Shared shared);

}  // namespace kq_menubar::update

namespace kq_menubar {
using update::UpdateInfo;
}  // namespace kq_menubar
