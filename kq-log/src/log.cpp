#include <kq_log/log.h>

#include <array>
#include <cstdio>
#include <mutex>

namespace kq_log {

namespace detail {
std::atomic<uint8_t> g_min_level{static_cast<uint8_t>(Level::Error) + 1};
}  // namespace detail

namespace {

std::atomic<Subscriber*> g_current{nullptr};
std::unique_ptr<Subscriber> g_installed;  // owned for the whole process once set
std::mutex g_install_mutex;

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
  std::lock_guard lock(g_install_mutex);
  if (g_installed || !subscriber) return false;
  g_installed = std::move(subscriber);
  // An active override keeps precedence; it restores to the installed subscriber when it ends.
  Subscriber* expected = nullptr;
  if (g_current.compare_exchange_strong(expected, g_installed.get())) {
    detail::g_min_level.store(min_level_of(g_installed.get()));
  }
  return true;
}

bool installed() {
  std::lock_guard lock(g_install_mutex);
  return g_installed != nullptr;
}

ScopedOverride::ScopedOverride(Subscriber& subscriber)
    : previous_(g_current.exchange(&subscriber)) {
  detail::g_min_level.store(min_level_of(&subscriber));
}

ScopedOverride::~ScopedOverride() {
  std::lock_guard lock(g_install_mutex);
  Subscriber* restore = previous_ ? previous_ : g_installed.get();
  g_current.store(restore);
  detail::g_min_level.store(min_level_of(restore));
}

namespace detail {

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  Subscriber* subscriber = g_current.load(std::memory_order_acquire);
  if (subscriber == nullptr || !subscriber->enabled(level, target)) return;
  subscriber->on_event(Event{level, target, message, std::span(fields.begin(), fields.size())});
}

}  // namespace detail
}  // namespace kq_log
