/*
 * Finds out whether the service offers a newer macOS build and tells the rest of the program.
 * check fetches the versions feed, lets UpdateInfo::from_feed pick an offer, stores it in
 * shared.update when it differs, and returns a Checked value, which answer turns into a notice for
 * the user. An offer must have a higher version than the running program and a download URL that
 * acceptable_download_url lets through.
 */
#include <kq_core/overloaded.h>
#include <kq_core/url.h>
#include <kq_core/version.h>
#include <kq_i18n/translate.h>
#include <kq_log/log.h>
#include <kq_menubar/state.h>
#include <kq_menubar/update.h>

namespace kq_menubar::update {

namespace {

using kq_core::proto::versions::DownloadKind;
using kq_core::version::Version;

// Compares the host as text, without resolving it. The host kind is looked at first, so a domain
// that merely begins with "127." is compared with "localhost" and fails.
bool is_loopback(const kq_core::url::Url& url) {
  switch (url.host_kind) {
    case kq_core::url::HostKind::Ipv4:
      return url.host.starts_with("127.");
    case kq_core::url::HostKind::Ipv6:
      return url.host == "[::1]";
    case kq_core::url::HostKind::Domain:
      return url.host == "localhost";  // the parser lower-cases domains
  }
  return false;
}

}  // namespace

bool acceptable_download_url(std::string_view url) {
  auto parsed = kq_core::url::parse(url);
  if (!parsed.ok() || parsed->host.empty()) return false;
  if (parsed->scheme == "https") return true;
  return parsed->scheme == "http" && is_loopback(*parsed);
}

std::optional<UpdateInfo> UpdateInfo::from_feed(
    const kq_core::proto::versions::VersionsResponse& feed, std::string_view own_version) {
  // Points into the feed, so it is valid only as long as the feed is. The first macOS entry
  // decides; later ones are not looked at.
  const kq_core::proto::versions::ClientDownload* entry = nullptr;
  for (const auto& client : feed.clients) {
    if (client.kind == DownloadKind::Macos) {
      entry = &client;
      break;
    }
  }
  if (entry == nullptr || !entry->version) return std::nullopt;
  const auto offered = Version::parse(*entry->version);
  const auto own = Version::parse(own_version);
  // A version that cannot be parsed, on either side, means no offer, and so does an equal one: own
  // 1.2.0 against offered 1.2.0 yields nothing.
  if (!offered || !own || !(*offered > *own)) return std::nullopt;
  // Tested after the versions, so the warning appears only for a build that would otherwise be
  // offered.
  if (!acceptable_download_url(entry->url)) {
    KQ_LOG_WARN(kTarget, "update ignored: not an https URL", kq_log::text("url", entry->url));
    return std::nullopt;
  }
  return UpdateInfo{*entry->version, entry->url};
}

std::string log_form(const UpdateInfo& info) {
  std::string out = "UpdateInfo { version: ";
  kq_log::append_quoted(out, info.version);
  out += ", url: ";
  kq_log::append_quoted(out, info.url);
  out += " }";
  return out;
}

std::ostream& operator<<(std::ostream& out, const UpdateInfo& info) {
  return out << log_form(info);
}

// Only a failed check is marked as an error; the other two outcomes are plain information.
kq_desktop_client::notice::Notice answer(const Checked& checked, kq_i18n::Lang lang) {
  using kq_i18n::translate::Args;
  return std::visit(
      kq_core::Overloaded{
          [&](const Checked::UpToDate&) {
            return kq_desktop_client::notice::Notice{
                lang.lookup("menu-update-none", Args().set("version", kOwnVersion)), false};
          },
          [&](const Checked::Available& a) {
            return kq_desktop_client::notice::Notice{
                lang.lookup("menu-update-available", Args().set("version", a.version)), false};
          },
          [&](const Checked::Failed& f) {
            return kq_desktop_client::notice::Notice{
                lang.lookup("menu-update-failed", Args().set("error", f.error)), true};
          },
      },
      static_cast<const Checked::variant&>(checked));
}

// Both parameters are taken by value: the coroutine keeps them in its frame while it waits, where
// references could dangle.
kq_runtime::task::Task<Checked> check(kq_service_client::client::ServiceClient client,
                                      state::Shared shared) {
  auto feed = co_await client.versions();
  std::optional<UpdateInfo> offer;
  if (feed.ok()) {
    // A missing feed leaves the offer empty like a feed with nothing newer, which clears an
    // earlier offer below. Other failures return before that, so an earlier offer stays.
    offer = UpdateInfo::from_feed(*feed);
  } else if (feed.error().is<kq_service_client::error::ClientError::NotFound>()) {
    KQ_LOG_DEBUG(kTarget, "the service offers no versions feed");
  } else {
    const std::string error = feed.error().display();
    KQ_LOG_WARN(kTarget, "checking for an update failed", kq_log::display("error", error));
    co_return Checked::Failed{error};
  }
  // Set only on a change, so finding the same offer again neither logs it again nor writes the
  // signal.
  if (offer != shared.update.peek()) {
    if (offer) {
      KQ_LOG_INFO(kTarget, "update available", kq_log::text("version", offer->version),
                  kq_log::display("own", kOwnVersion));
    }
    shared.update.set(offer);
  }
  if (offer) co_return Checked::Available{offer->version};
  co_return Checked::UpToDate{};
}

}  // namespace kq_menubar::update
