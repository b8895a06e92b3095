#include <kq_log/log.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

namespace kq_log {

namespace detail {
std::atomic<uint8_t> g_min_level{static_cast<uint8_t>(Level::Error) + 1};
}  // namespace detail

namespace {

// Who receives events. An emitting thread copies `current` under the lock and calls it outside,
// so a subscriber is never called after the owner of its last reference has let it go. Never
// destroyed: threads may still log while static objects are torn down at exit.
struct Subscribers {
  std::mutex mutex;
  std::shared_ptr<Subscriber> current;
  std::shared_ptr<Subscriber> installed;  // for the whole process once set
};

Subscribers& subscribers() {
  static auto* s = new Subscribers();
  return *s;
}

uint8_t min_level_of(const Subscriber* subscriber) {
  return subscriber ? static_cast<uint8_t>(subscriber->max_level())
                    : static_cast<uint8_t>(Level::Error) + 1;
}

// Appends one code point's escape: \n, \r, \t, or \u{XX} for other control characters.
void append_escape(std::string& out, uint32_t code_point) {
  switch (code_point) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u{";
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    unsigned digit = (code_point >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      out += kHex[digit];
      started = true;
    }
  }
  out += '}';
}

// Copies `value`, escaping C0 controls, DEL and the C1 controls (U+0080..U+009F, which arrive as
// C2 80..C2 9F); `quote_specials` also escapes '"' and '\'.
void append_escaped(std::string& out, std::string_view value, bool quote_specials) {
  out.reserve(out.size() + value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    auto byte = static_cast<unsigned char>(value[i]);
    if (byte < 0x20 || byte == 0x7F) {
      append_escape(out, byte);
    } else if (byte == 0xC2 && i + 1 < value.size() &&
               static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(value[i + 1]) <= 0x9F) {
      append_escape(out, static_cast<unsigned char>(value[i + 1]));
      ++i;
    } else if (quote_specials && (byte == '"' || byte == '\\')) {
      out += '\\';
      out += static_cast<char>(byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
}

}  // namespace

std::string_view level_name(Level level) {
  static constexpr std::array<std::string_view, 5> kNames{"TRACE", "DEBUG", "INFO", "WARN",
                                                          "ERROR"};
  return kNames[static_cast<size_t>(level)];
}

Field display(std::string_view name, std::string_view value) {
  return {name, Form::Display, std::string(value)};
}
Field text(std::string_view name, std::string_view value) {
  return {name, Form::Text, std::string(value)};
}
Field number(std::string_view name, int64_t value) {
  return {name, Form::Number, std::to_string(value)};
}
Field number(std::string_view name, uint64_t value) {
  return {name, Form::Number, std::to_string(value)};
}
Field number(std::string_view name, int value) {
  return {name, Form::Number, std::to_string(value)};
}
Field number(std::string_view name, unsigned value) {
  return {name, Form::Number, std::to_string(value)};
}
Field flag(std::string_view name, bool value) {
  return {name, Form::Number, value ? "true" : "false"};
}

void append_display(std::string& out, std::string_view value) {
  append_escaped(out, value, false);
}

void append_quoted(std::string& out, std::string_view value) {
  out += '"';
  append_escaped(out, value, true);
  out += '"';
}

void append_value(std::string& out, const Field& field) {
  switch (field.form) {
    case Form::Text:
      append_quoted(out, field.value);
      return;
    case Form::Display:
    case Form::Number:
      append_display(out, field.value);
      return;
  }
}

std::string format_message_and_fields(const Event& event) {
  std::string out;
  append_display(out, event.message);
  for (const Field& field : event.fields) {
    out += ' ';
    out += field.name;
    out += '=';
    append_value(out, field);
  }
  return out;
}

bool install(std::unique_ptr<Subscriber> subscriber) {
  auto& s = subscribers();
  std::lock_guard lock(s.mutex);
  if (s.installed || !subscriber) return false;
  s.installed = std::move(subscriber);
  // An active override keeps precedence; it restores to the installed subscriber when it ends.
  if (!s.current) {
    s.current = s.installed;
    detail::g_min_level.store(min_level_of(s.installed.get()));
  }
  return true;
}

bool installed() {
  auto& s = subscribers();
  std::lock_guard lock(s.mutex);
  return s.installed != nullptr;
}

void emit(const Event& event) {
  std::shared_ptr<Subscriber> subscriber;
  {
    auto& s = subscribers();
    std::lock_guard lock(s.mutex);
    subscriber = s.current;
  }
  if (subscriber == nullptr || !subscriber->enabled(event.level, event.target)) return;
  subscriber->on_event(event);
}

// Released when the last reference to the override's subscriber goes: the guard's own, or that of
// an emitting thread still inside the subscriber.
struct ScopedOverride::Lease {
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;

  void release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    released_cv.notify_all();
  }
};

ScopedOverride::ScopedOverride(Subscriber& subscriber) : lease_(std::make_shared<Lease>()) {
  // Does not own the subscriber: its deleter only reports that nobody uses it any more.
  std::shared_ptr<Subscriber> view(&subscriber,
                                   [lease = lease_](Subscriber*) { lease->release(); });
  auto& s = subscribers();
  std::lock_guard lock(s.mutex);
  previous_ = std::exchange(s.current, std::move(view));
  detail::g_min_level.store(min_level_of(&subscriber));
}

ScopedOverride::~ScopedOverride() {
  {
    auto& s = subscribers();
    std::lock_guard lock(s.mutex);
    std::shared_ptr<Subscriber> restore = previous_ ? std::move(previous_) : s.installed;
    detail::g_min_level.store(min_level_of(restore.get()));
    // Drops this guard's reference; one still held by an emitting thread is dropped after the
    // lock is released.
    std::exchange(s.current, std::move(restore)).reset();
  }
  std::unique_lock lock(lease_->mutex);
  lease_->released_cv.wait(lock, [&] { return lease_->released; });
}

namespace detail {

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  kq_log::emit(Event{level, target, message, std::span(fields.begin(), fields.size())});
}

}  // namespace detail
}  // namespace kq_log
