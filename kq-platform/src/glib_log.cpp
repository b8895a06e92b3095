#include <glib.h>
#include <kq_platform/glib_log.h>

#include <cstring>
#include <mutex>

namespace kq_platform::glib_log {
namespace {

GLogWriterOutput write(GLogLevelFlags flags, const GLogField* fields, gsize count,
                       gpointer user_data) {
  const std::optional<kq_log::Level> level = level_of(flags);
  // Nobody listens on our side (before the logging set-up, or a tool without it): not even
  // errors would be admitted.
  if (!level || !kq_log::level_enabled(kq_log::Level::Error)) {
    return g_log_writer_default(flags, fields, count, user_data);
  }
  if (!kq_log::level_enabled(*level)) return G_LOG_WRITER_HANDLED;
  std::string_view target = "glib";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    // A length of -1 marks a NUL-terminated text; other values are byte counts.
    const auto* value = static_cast<const char*>(fields[i].value);
    if (value == nullptr) continue;
    const std::string_view text =
        fields[i].length < 0 ? std::string_view(value)
                             : std::string_view(value, static_cast<size_t>(fields[i].length));
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && !text.empty()) target = text;
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = text;
  }
  kq_log::emit(kq_log::Event{*level, target, message, {}});
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

std::optional<kq_log::Level> level_of(unsigned glib_level) {
  if (glib_level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return kq_log::Level::Error;
  if (glib_level & G_LOG_LEVEL_WARNING) return kq_log::Level::Warn;
  if (glib_level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return kq_log::Level::Info;
  if (glib_level & G_LOG_LEVEL_DEBUG) return kq_log::Level::Debug;
  return std::nullopt;
}

void forward() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(write, nullptr, nullptr); });
}

}  // namespace kq_platform::glib_log
