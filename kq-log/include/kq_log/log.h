// kq-log: the structured-logging facade every library emits through.
//
// An event has a level, a target (the module path of the emitting code, "kq_core::booking"), a
// short message and named fields in a fixed order. A field's value has one of three forms that
// decide how it is written: display text (written as it reads), a text value (double-quoted with
// backslash escapes) or a number or flag. Control characters are escaped in every form, so
// outside text can never forge a log line.
//
// One subscriber is installed per process (the logging set-up does it); before that, events go
// nowhere. Tests override it for a scope with a capturing subscriber (capture.h).
//
//   KQ_LOG_INFO(kTarget, "settings saved", kq_log::display("path", path));
//
// The macros test the level against the most verbose level any subscriber admits before the
// fields are built, so a disabled level costs one comparison.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kq_log {

// From most to least verbose.
enum class Level : uint8_t { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

enum class Form : uint8_t { Display, Text, Number };

struct Field {
  std::string_view name;
  Form form;
  std::string value;  // for Number: the decimal digits or "true"/"false"
};

Field display(std::string_view name, std::string_view value);
Field text(std::string_view name, std::string_view value);
Field number(std::string_view name, int64_t value);
Field number(std::string_view name, uint64_t value);
Field number(std::string_view name, int value);
Field number(std::string_view name, unsigned value);
Field flag(std::string_view name, bool value);

struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

// Appends `value` as display text: as it reads, control characters escaped.
void append_display(std::string& out, std::string_view value);
// Appends `value` in double quotes; the quote, the backslash and control characters escaped.
void append_quoted(std::string& out, std::string_view value);
// Appends a field's value in its form.
void append_value(std::string& out, const Field& field);
// "message name=value name=\"text\"": the event without time, level or target.
std::string format_message_and_fields(const Event& event);

class Subscriber {
 public:
  virtual ~Subscriber() = default;
  // The most verbose level this subscriber can admit for any target.
  virtual Level max_level() const = 0;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  // Called synchronously by the emitting thread, from any thread.
  virtual void on_event(const Event& event) = 0;
};

// Installs the process-wide subscriber. Returns false, and changes nothing, when one is installed.
bool install(std::unique_ptr<Subscriber> subscriber);
bool installed();

// Hands an event made elsewhere to the current subscriber, as far as it admits the level and
// target: the entry for bridges from other logging systems (GLib's). Any thread.
void emit(const Event& event);

// Replaces the process-wide subscriber for the lifetime of the guard (tests). Guards nest in stack
// order. Its end waits for the events other threads are handing to `subscriber` at that moment,
// so once it returns nothing calls the subscriber any more and it may be destroyed.
class ScopedOverride {
 public:
  explicit ScopedOverride(Subscriber& subscriber);
  ~ScopedOverride();
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  struct Lease;
  std::shared_ptr<Lease> lease_;
  std::shared_ptr<Subscriber> previous_;
};

namespace detail {
// Events at a level below this are dropped at the call site. Level::Error + 1 when nobody listens.
extern std::atomic<uint8_t> g_min_level;
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields);
}  // namespace detail

inline bool level_enabled(Level level) {
  return static_cast<uint8_t>(level) >= detail::g_min_level.load(std::memory_order_relaxed);
}

// Emits an event if the level passes; the fields are only built when it does.
#define KQ_LOG(level, target, message, ...)                                \
  do {                                                                     \
    if (::kq_log::level_enabled(level))                                    \
      ::kq_log::detail::emit((level), (target), (message), {__VA_ARGS__}); \
  } while (false)

#define KQ_LOG_TRACE(target, message, ...) \
  KQ_LOG(::kq_log::Level::Trace, target, message __VA_OPT__(, ) __VA_ARGS__)
#define KQ_LOG_DEBUG(target, message, ...) \
  KQ_LOG(::kq_log::Level::Debug, target, message __VA_OPT__(, ) __VA_ARGS__)
#define KQ_LOG_INFO(target, message, ...) \
  KQ_LOG(::kq_log::Level::Info, target, message __VA_OPT__(, ) __VA_ARGS__)
#define KQ_LOG_WARN(target, message, ...) \
  KQ_LOG(::kq_log::Level::Warn, target, message __VA_OPT__(, ) __VA_ARGS__)
#define KQ_LOG_ERROR(target, message, ...) \
  KQ_LOG(::kq_log::Level::Error, target, message __VA_OPT__(, ) __VA_ARGS__)

}  // namespace kq_log
