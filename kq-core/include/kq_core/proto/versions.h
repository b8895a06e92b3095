// The version feed: the service's version and the downloadable clients.
#pragma once

#include <kq_core/wire.h>

#include <optional>
#include <string>
#include <vector>

namespace kq_core::proto::versions {

// Closed enumeration: an unknown kind makes the whole feed unreadable.
enum class DownloadKind { Chrome, Firefox, Gnome, Macos, Linux, Cosmic };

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

}  // namespace kq_core::proto::versions

namespace kq_core::wire {

template <>
struct Wire<proto::versions::DownloadKind> {
  using E = proto::versions::DownloadKind;
  static constexpr std::array values = {
      EnumValue<E>{"chrome", E::Chrome}, EnumValue<E>{"firefox", E::Firefox},
      EnumValue<E>{"gnome", E::Gnome},   EnumValue<E>{"macos", E::Macos},
      EnumValue<E>{"linux", E::Linux},   EnumValue<E>{"cosmic", E::Cosmic}};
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
};

}  // namespace kq_core::wire
