// The version feed: the service's version and the downloadable clients.
#pragma once

#include <kq_core/wire.h>

#include <optional>
#include <string>
#include <vector>

namespace kq_core::proto::versions {

// The clients the service offers. The service may add kinds before this build knows them: such
// an entry reads as `Other`, and the feed's reader drops it (with a DEBUG line), so a feed as read
// holds known kinds only and one new kind does not cost the whole feed.
enum class DownloadKind { Chrome, Firefox, Gnome, Macos, Linux, Cosmic, Other };

struct ClientDownload {
  DownloadKind kind = DownloadKind::Macos;
  std::optional<std::string> version;
  std::string file;
  std::string url;
  std::optional<std::string> sha256;

  friend bool operator==(const ClientDownload&, const ClientDownload&) = default;
};

struct VersionsResponse {
  std::string service;
  std::vector<ClientDownload> clients;

  friend bool operator==(const VersionsResponse&, const VersionsResponse&) = default;
};

// Removes the downloads of kinds this build does not know, each with a DEBUG line.
void drop_unknown_kinds(VersionsResponse& feed);

}  // namespace kq_core::proto::versions

namespace kq_core::wire {

template <>
struct Wire<proto::versions::DownloadKind> {
  using E = proto::versions::DownloadKind;
  static constexpr std::array values = {
      EnumValue<E>{"chrome", E::Chrome}, EnumValue<E>{"firefox", E::Firefox},
      EnumValue<E>{"gnome", E::Gnome},   EnumValue<E>{"macos", E::Macos},
      EnumValue<E>{"linux", E::Linux},   EnumValue<E>{"cosmic", E::Cosmic}};
  static constexpr E catch_all = E::Other;
};

template <>
struct Wire<proto::versions::ClientDownload> {
  using T = proto::versions::ClientDownload;
  static constexpr std::string_view expected = "struct ClientDownload";
  static constexpr auto fields = std::tuple{
      required("kind", &T::kind), optional("version", &T::version), required("file", &T::file),
      required("url", &T::url), optional("sha256", &T::sha256)};
};

template <>
struct Wire<proto::versions::VersionsResponse> {
  using T = proto::versions::VersionsResponse;
  static constexpr std::string_view expected = "struct VersionsResponse";
  static constexpr auto fields =
      std::tuple{defaulted("service", &T::service), defaulted("clients", &T::clients)};
  static void after_read(T& feed) { proto::versions::drop_unknown_kinds(feed); }
};

}  // namespace kq_core::wire
