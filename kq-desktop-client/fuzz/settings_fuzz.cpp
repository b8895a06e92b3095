// Two texts from outside the program: the settings file and the log-filter variable. Any bytes
// must give settings or an error, never a crash; settings that load and validate are written and
// read back unchanged; the filter never admits less than it says its most verbose level is.
#include <kq_desktop_client/logging.h>
#include <kq_desktop_client/settings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kq_desktop_client::settings::Settings;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto decoded = kq_core::wire::decode<Settings>(text);
  if (decoded && decoded->validate().ok()) {
    auto again = kq_core::wire::decode<Settings>(kq_desktop_client::settings::file_text(*decoded));
    if (!again || !(*again == *decoded)) std::abort();
  }

  auto filter = kq_desktop_client::logging::Filter::parse(text);
  for (auto level : {kq_log::Level::Trace, kq_log::Level::Debug, kq_log::Level::Info,
                     kq_log::Level::Warn, kq_log::Level::Error}) {
    for (std::string_view target : {"kq_core::booking", "kq_menubar::poll", "", "x"}) {
      if (filter.enabled(level, target) && level < filter.max_level()) std::abort();
    }
  }
  return 0;
}
