/*
 * Removes downloads of kind Other from a versions feed in place, logging the file of each one.
 */
#include <kq_core/proto/versions.h>
#include <kq_log/log.h>

#include <algorithm>

namespace kq_core::proto::versions {

namespace {
constexpr std::string_view kTarget = "kq_core::proto::versions";
}  // namespace

void drop_unknown_kinds(VersionsResponse& feed) {
  // Returning true erases the entry; those kept stay in their order.
  std::erase_if(feed.clients, [](const ClientDownload& download) {
    if (download.kind != DownloadKind::Other) return false;
    KQ_LOG_DEBUG(kTarget, "download of an unknown kind skipped",
                 kq_log::text("file", download.file));
    return true;
  });
}

}  // namespace kq_core::proto::versions
