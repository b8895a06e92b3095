// The application's fixed names: each lives here once, so the settings folder, the keychain
// service, the log folder and the log-filter variable can never disagree.
#pragma once

#include <string_view>

namespace kq_desktop_client::app {

// Reverse-DNS identifier: names the settings and log folders and the keychain service.
inline constexpr std::string_view kIdentifier = "app.hourvane.menubar";

// The product's name: the macOS log folder and the login item (launch agent label, autostart
// entry name).
inline constexpr std::string_view kProductName = "Hourvane";

// The service a fresh installation talks to.
inline constexpr std::string_view kDefaultServiceUrl = "https://time.hourvane.app";

// Environment variable holding the log filter directives.
inline constexpr std::string_view kLogFilterVar = "KQ_MENUBAR_LOG";

}  // namespace kq_desktop_client::app
