// The JSON wire layer: every record, enumeration and tagged union of the service's documents is
// declared once, as a specialisation of `Wire<T>`, and one generic reader and one writer work
// from those declarations.
//
//   template <> struct Wire<SyncMeta> {
//     static constexpr std::string_view expected = "struct SyncMeta";
//     static constexpr auto fields = std::tuple{
//         required("updatedAt", &SyncMeta::updated_at), required("device", &SyncMeta::device),
//         optional("deletedAt", &SyncMeta::deleted_at), defaulted("dirty", &SyncMeta::dirty)};
//   };
//   Result<SyncMeta, DecodeError> meta = decode<SyncMeta>(text);
//   std::string body = encode(meta.value());
//
// Declarations:
// - record: `expected` and `fields` (required / optional / defaulted, in declaration order, which
//   is also the order of the missing-key checks and of the written keys); optionally `flattened`
//   = flatten(&T::member): that member's record shares the object (its keys are put aside while
//   the object is read and read once it has closed). Records are also read in their array form
//   (the values in declaration order).
// - enumeration: `values` (text and case, in declaration order); open ones add `catch_all`.
// - tagged union: T derives from std::variant<Cases...>; `expected`, `tag_key` and `cases`
//   (variant_case<C>("tag")); a case with a `Wire<C>` record declaration has fields, any other
//   case has none; `catch_all` names the case for unknown tags where the union has one.
// - a record may add `static void after_read(T&)`, called once the record has been read whole
//   (to drop what the reader took in only to skip it).
// - conversion: `using via = U;` with `static Result<T, std::string> from(U&&)` (the text of the
//   error becomes the reader's message) and `static const U& to(const T&)`.
//
// The reader is a pull parser over the whole input. The first failure ends the read with a
// `DecodeError` whose line and column are computed only then. Unknown keys are skipped after
// their value was checked to be well-formed; nesting is limited to 127 levels without recursion
// in the skipping path. Inside the reader a failure travels as a thrown `DecodeError`; `decode`
// is the boundary that turns it into a value, so callers outside this layer use `decode` only.
#pragma once

#include <kq_core/civil_date.h>
#include <kq_core/instant.h>
#include <kq_core/result.h>
#include <kq_core/units.h>
#include <kq_core/uuid.h>

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kq_core::wire {

// The one failure of every reader: the message, and the position where the reader stood (line
// from 1; the column counts the bytes of that line up to and including the last one read). A
// failure without a position has line 0.
struct DecodeError {
  std::string message;
  uint64_t line = 0;
  uint64_t column = 0;

  // "{message} at line {line} column {column}", or the message alone without a position.
  std::string display() const;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

std::ostream& operator<<(std::ostream& out, const DecodeError& error);

// Arrays and objects nest at most this deep.
inline constexpr int kMaxDepth = 127;

// ---------------------------------------------------------------------------------------------
// Declarations

template <class T>
struct Wire;

enum class Presence : uint8_t { Required, Optional, Defaulted };

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  Presence presence;
};

template <class T, class M>
constexpr Field<T, M> required(std::string_view key, M T::*member) {
  return {key, member, Presence::Required};
}
// An absent key and null both leave the member empty.
template <class T, class M>
constexpr Field<T, std::optional<M>> optional(std::string_view key, std::optional<M> T::*member) {
  return {key, member, Presence::Optional};
}
// An absent key keeps the member's initial value (the record's default); null is a failure.
template <class T, class M>
constexpr Field<T, M> defaulted(std::string_view key, M T::*member) {
  return {key, member, Presence::Defaulted};
}

template <class T, class M>
struct Flatten {
  M T::*member;
};
template <class T, class M>
constexpr Flatten<T, M> flatten(M T::*member) {
  return {member};
}

template <class E>
struct EnumValue {
  std::string_view text;
  E value;
};

template <class C>
struct Case {
  std::string_view tag;
  using type = C;
};
template <class C>
constexpr Case<C> variant_case(std::string_view tag) {
  return {tag};
}

template <class T>
concept Record = requires {
  Wire<T>::fields;
};
template <class T>
concept Enumeration = requires {
  Wire<T>::values;
};
template <class T>
concept TaggedUnion = requires {
  Wire<T>::cases;
  Wire<T>::tag_key;
};
template <class T>
concept Converted = requires {
  typename Wire<T>::via;
};

// ---------------------------------------------------------------------------------------------
// Reader

// One value of a put-aside object member: its key and where its value starts in the input.
struct KeptMember {
  std::string key;
  const char* value;
};
using Kept = std::vector<KeptMember>;

class Reader {
 public:
  explicit Reader(std::string_view input)
      : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}

  // Skips white space; the next byte, or '\0' at the end of the input (see at_end()).
  char peek() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    return p_ < end_ ? *p_ : '\0';
  }
  bool at_end() const { return p_ >= end_; }

  // Failures. `fail` reports the current position; `fail_next` includes the next byte.
  [[noreturn]] void fail(std::string message) const;
  [[noreturn]] void fail_next(std::string message);
  // Reads (consumes) the value at the position and fails with "invalid type: ..., expected ...".
  [[noreturn]] void invalid_type(std::string_view expected);
  // The failure for a value that cannot start an enumeration.
  [[noreturn]] void expected_value();

  // Scalars: each expects its JSON form at the position, otherwise reports an invalid type
  // with `expected`.
  std::string_view string(std::string& scratch, std::string_view expected = "a string");
  bool boolean();
  int64_t i64(std::string_view expected = "i64");
  uint64_t u64(std::string_view expected = "u64");
  // Consumes a null when one stands at the position.
  bool null();
  // Checks and skips one well-formed value.
  void skip_value();

  // Containers. open_* expect the bracket at the position. next_member reads the key and the
  // colon; it returns false once the closing brace was consumed.
  void open_object();
  bool next_member(std::string_view& key, std::string& scratch, bool& first);
  void open_array();
  bool next_element(bool& first);
  void close() { --depth_; }

  // Whole documents: only white space may follow the value.
  void finish();

  // Put-aside members are read again after their object has closed; failures then report the
  // position after the object (`deferred`), as the reading had reached it.
  const char* position() const { return p_; }
  void seek(const char* position) { p_ = position; }
  bool reading_kept() const { return deferred_ != nullptr; }
  class KeptScope {
   public:
    explicit KeptScope(Reader& r) : r_(r), saved_(r.p_), outer_(r.deferred_) {
      if (outer_ == nullptr) r.deferred_ = r.p_;
    }
    ~KeptScope() {
      r_.p_ = saved_;
      r_.deferred_ = outer_;
    }
    KeptScope(const KeptScope&) = delete;
    KeptScope& operator=(const KeptScope&) = delete;

   private:
    Reader& r_;
    const char* saved_;
    const char* outer_;
  };

 private:
  struct Number;
  // Reads one number. `value` false only checks its syntax (a skipped value need not fit a
  // double).
  Number number(bool value = true);
  const char* utf8_sequence(const char* q);
  void literal(std::string_view word);
  [[noreturn]] void fail_at(const char* position, std::string message) const;

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* deferred_ = nullptr;
  int depth_ = 0;
};

// "unknown variant `{}`, expected {}" with the accepted values.
std::string unknown_variant(std::string_view found, const std::string_view* accepted, size_t count);

// ---------------------------------------------------------------------------------------------
// Writer

enum class Style : uint8_t { Compact, Indented };

class Writer {
 public:
  explicit Writer(Style style = Style::Compact) : style_(style) {}

  void null() { value_prefix(), out_ += "null"; }
  void boolean(bool v) { value_prefix(), out_ += v ? "true" : "false"; }
  void integer(int64_t v);
  void unsigned_integer(uint64_t v);
  void string(std::string_view v) { value_prefix(), quote(v); }
  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  void reserve(size_t bytes) { out_.reserve(bytes); }
  // Without a trailing line feed.
  std::string take() { return std::move(out_); }

 private:
  void value_prefix();
  void member_prefix();
  void close(char bracket);
  void quote(std::string_view v);

  Style style_;
  std::string out_;
  std::vector<bool> has_members_;
  bool after_key_ = false;
};

// ---------------------------------------------------------------------------------------------
// Generic reading

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
constexpr size_t field_count = std::tuple_size_v<std::decay_t<decltype(Wire<T>::fields)>>;

template <class T>
concept Flattening = Record<T> && requires {
  Wire<T>::flattened;
};

template <class T>
constexpr auto keys = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(Wire<T>::fields).key...};
}
(std::make_index_sequence<field_count<T>>{});

template <class T>
int find_key(std::string_view key) {
  constexpr auto& k = keys<T>;
  for (size_t i = 0; i < k.size(); ++i) {
    if (k[i] == key) return static_cast<int>(i);
  }
  return -1;
}

std::string with_elements(std::string_view expected, size_t count);

}  // namespace detail

template <class T>
void read(Reader& r, T& out);

namespace detail {

template <class T, size_t... I>
void read_field(Reader& r, T& out, size_t index, std::index_sequence<I...>) {
  (void)((index == I ? (read(r, out.*(std::get<I>(Wire<T>::fields).member)), true) : false) || ...);
}

template <class T>
void check_missing(Reader& r, uint64_t seen) {
  constexpr auto& fields = Wire<T>::fields;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (void)(((std::get<I>(fields).presence == Presence::Required && (seen & (1ULL << I)) == 0)
                ? (r.fail("missing field `" + std::string(std::get<I>(fields).key) + "`"), true)
                : false) ||
           ...);
  }
  (std::make_index_sequence<field_count<T>>{});
}

// Reads a record's fields from put-aside members (a union case, a flattened record).
template <class T>
void read_kept(Reader& r, T& out, const Kept& kept) {
  static_assert(field_count<T> <= 64);
  Reader::KeptScope scope(r);
  uint64_t seen = 0;
  for (const KeptMember& member : kept) {
    const int index = find_key<T>(member.key);
    if (index < 0) continue;
    const uint64_t bit = 1ULL << index;
    if (seen & bit) r.fail("duplicate field `" + member.key + "`");
    seen |= bit;
    r.seek(member.value);
    read_field(r, out, static_cast<size_t>(index), std::make_index_sequence<field_count<T>>{});
  }
  check_missing<T>(r, seen);
}

template <class T>
void read_record_array(Reader& r, T& out) {
  constexpr auto& fields = Wire<T>::fields;
  r.open_array();
  bool first = true;
  bool more = true;
  [&]<size_t... I>(std::index_sequence<I...>) {
    auto one = [&](auto index_constant) {
      constexpr size_t i = decltype(index_constant)::value;
      const auto& field = std::get<i>(fields);
      if (more) more = r.next_element(first);
      if (more) {
        read(r, out.*(field.member));
      } else if (field.presence == Presence::Required) {
        r.fail("invalid length " + std::to_string(i) + ", expected " +
               with_elements(Wire<T>::expected, field_count<T>));
      }
    };
    (one(std::integral_constant<size_t, I>{}), ...);
  }
  (std::make_index_sequence<field_count<T>>{});
  if (more && r.next_element(first)) r.fail("trailing characters");
  r.close();
}

template <class T>
void read_record(Reader& r, T& out) {
  static_assert(field_count<T> <= 64);
  const char c = r.peek();
  if (c == '[' && !Flattening<T>) return read_record_array(r, out);
  if (c != '{') r.invalid_type(Wire<T>::expected);
  r.open_object();
  uint64_t seen = 0;
  std::string scratch;
  std::string_view key;
  bool first = true;
  [[maybe_unused]] Kept kept;
  while (r.next_member(key, scratch, first)) {
    const int index = find_key<T>(key);
    if (index < 0) {
      if constexpr (Flattening<T>) kept.push_back({std::string(key), r.position()});
      r.skip_value();
      continue;
    }
    const uint64_t bit = 1ULL << index;
    if (seen & bit) r.fail("duplicate field `" + std::string(key) + "`");
    seen |= bit;
    read_field(r, out, static_cast<size_t>(index), std::make_index_sequence<field_count<T>>{});
  }
  r.close();
  check_missing<T>(r, seen);
  if constexpr (Flattening<T>) read_kept(r, out.*(Wire<T>::flattened.member), kept);
}

template <class E>
E read_enum(Reader& r) {
  constexpr auto& values = Wire<E>::values;
  if (r.peek() != '"') {
    if (r.reading_kept()) r.invalid_type("string or map");
    r.expected_value();
  }
  std::string scratch;
  const std::string_view text = r.string(scratch);
  for (const auto& v : values) {
    if (v.text == text) return v.value;
  }
  if constexpr (requires { Wire<E>::catch_all; }) {
    return Wire<E>::catch_all;
  } else {
    std::array<std::string_view, std::tuple_size_v<std::decay_t<decltype(values)>>> accepted{};
    for (size_t i = 0; i < accepted.size(); ++i) accepted[i] = values[i].text;
    r.fail(unknown_variant(text, accepted.data(), accepted.size()));
  }
}

template <class U>
constexpr size_t case_count = std::tuple_size_v<std::decay_t<decltype(Wire<U>::cases)>>;

template <class U>
U read_union(Reader& r) {
  using W = Wire<U>;
  constexpr auto& cases = W::cases;
  if (r.peek() != '{') r.invalid_type(W::expected);
  r.open_object();
  Kept kept;
  std::string scratch;
  std::string tag_scratch;
  std::string_view key;
  bool first = true;
  bool tag_seen = false;
  int chosen = -1;  // -1 with the tag seen: the catch-all case
  while (r.next_member(key, scratch, first)) {
    if (key != W::tag_key) {
      kept.push_back({std::string(key), r.position()});
      r.skip_value();
      continue;
    }
    if (tag_seen) r.fail("duplicate field `" + std::string(W::tag_key) + "`");
    tag_seen = true;
    if (r.peek() != '"') r.invalid_type("variant identifier");
    const std::string_view tag = r.string(tag_scratch);
    std::array<std::string_view, case_count<U>> tags{};
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((tags[I] = std::get<I>(cases).tag), ...);
    }
    (std::make_index_sequence<case_count<U>>{});
    for (size_t i = 0; i < tags.size(); ++i) {
      if (tags[i] == tag) chosen = static_cast<int>(i);
    }
    if (chosen < 0) {
      if constexpr (!requires { typename W::catch_all; }) {
        r.fail(unknown_variant(tag, tags.data(), tags.size()));
      }
    }
  }
  r.close();
  if (!tag_seen) r.fail("missing field `" + std::string(W::tag_key) + "`");
  std::optional<U> result;
  if constexpr (requires { typename W::catch_all; }) {
    if (chosen < 0) result.emplace(typename W::catch_all{});
  }
  [&]<size_t... I>(std::index_sequence<I...>) {
    auto one = [&](auto index_constant) {
      constexpr size_t i = decltype(index_constant)::value;
      using C = typename std::decay_t<decltype(std::get<i>(cases))>::type;
      if (chosen != static_cast<int>(i)) return;
      C value{};
      if constexpr (Record<C>) read_kept(r, value, kept);
      result.emplace(std::move(value));
    };
    (one(std::integral_constant<size_t, I>{}), ...);
  }
  (std::make_index_sequence<case_count<U>>{});
  return std::move(*result);
}

}  // namespace detail

template <class T>
void read(Reader& r, T& out) {
  std::string scratch;
  if constexpr (std::is_same_v<T, bool>) {
    out = r.boolean();
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = r.string(scratch);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    out = r.i64();
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    out = r.u64();
  } else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, uint16_t>) {
    constexpr std::string_view expected = sizeof(T) == 4 ? "u32" : "u16";
    const uint64_t v = r.u64(expected);
    if (v > std::numeric_limits<T>::max()) {
      r.fail("invalid value: integer `" + std::to_string(v) + "`, expected " +
             std::string(expected));
    }
    out = static_cast<T>(v);
  } else if constexpr (std::is_same_v<T, Minutes> || std::is_same_v<T, Seconds>) {
    out.count = r.i64();
  } else if constexpr (std::is_same_v<T, Instant>) {
    const std::string_view text = r.string(scratch, "a timestamp string");
    auto parsed = Instant::parse(text);
    if (!parsed) r.fail(std::move(parsed).error());
    out = *parsed;
  } else if constexpr (std::is_same_v<T, CivilDate>) {
    const std::string_view text = r.string(scratch, "a date string");
    auto parsed = parse_civil_date(text);
    if (!parsed) r.fail(std::move(parsed).error());
    out = *parsed;
  } else if constexpr (std::is_same_v<T, Uuid>) {
    const std::string_view text = r.string(scratch, "a formatted UUID string");
    auto parsed = Uuid::parse(text);
    if (!parsed) r.fail(std::move(parsed).error());
    out = *parsed;
  } else if constexpr (detail::is_optional<T>::value) {
    if (r.null()) {
      out.reset();
    } else {
      read(r, out.emplace());
    }
  } else if constexpr (detail::is_vector<T>::value) {
    if (r.peek() != '[') r.invalid_type("a sequence");
    r.open_array();
    bool first = true;
    out.clear();
    while (r.next_element(first)) read(r, out.emplace_back());
    r.close();
  } else if constexpr (Converted<T>) {
    typename Wire<T>::via raw{};
    read(r, raw);
    auto converted = Wire<T>::from(std::move(raw));
    if (!converted) r.fail(std::move(converted).error());
    out = std::move(converted).value();
  } else if constexpr (Record<T>) {
    detail::read_record(r, out);
    if constexpr (requires { Wire<T>::after_read(out); }) Wire<T>::after_read(out);
  } else if constexpr (Enumeration<T>) {
    out = detail::read_enum<T>(r);
  } else if constexpr (TaggedUnion<T>) {
    out = detail::read_union<T>(r);
  } else {
    static_assert(sizeof(T) == 0, "no wire declaration for this type");
  }
}

// The value a read starts from: the default, or `Wire<T>::initial()` for a type without one.
template <class T>
T initial_value() {
  if constexpr (requires { Wire<T>::initial(); }) {
    return Wire<T>::initial();
  } else {
    return T{};
  }
}

// Reads one whole document: the value, then nothing but white space.
template <class T>
Result<T, DecodeError> decode(std::string_view document) {
  Reader r(document);
  try {
    T value = initial_value<T>();
    read(r, value);
    r.finish();
    return value;
  } catch (DecodeError& error) {
    return Err{std::move(error)};
  }
}

// ---------------------------------------------------------------------------------------------
// Generic writing

// The text of an enumeration case, as written on the wire. A catch-all case that the table does
// not list is written as "other", which reads back as the catch-all: the text it was read from
// is not kept.
template <Enumeration E>
std::string_view wire_text(E value) {
  for (const auto& v : Wire<E>::values) {
    if (v.value == value) return v.text;
  }
  return "other";
}

template <class T>
void write(Writer& w, const T& value);

namespace detail {

template <class T>
void write_fields(Writer& w, const T& value) {
  std::apply(
      [&](const auto&... field) { ((w.key(field.key), write(w, value.*(field.member))), ...); },
      Wire<T>::fields);
  if constexpr (Flattening<T>) write_fields(w, value.*(Wire<T>::flattened.member));
}

template <class U>
void write_union(Writer& w, const U& value) {
  using W = Wire<U>;
  w.begin_object();
  std::apply(
      [&](const auto&... c) {
        auto one = [&](const auto& the_case) {
          using C = typename std::decay_t<decltype(the_case)>::type;
          if (const C* alt = std::get_if<C>(&value)) {
            w.key(W::tag_key);
            w.string(the_case.tag);
            if constexpr (Record<C>) write_fields(w, *alt);
          }
        };
        (one(c), ...);
      },
      W::cases);
  w.end_object();
}

}  // namespace detail

template <class T>
void write(Writer& w, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(value);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    w.integer(value);
  } else if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, uint32_t> ||
                       std::is_same_v<T, uint16_t>) {
    w.unsigned_integer(value);
  } else if constexpr (std::is_same_v<T, Minutes> || std::is_same_v<T, Seconds>) {
    w.integer(value.count);
  } else if constexpr (std::is_same_v<T, Instant>) {
    w.string(value.to_rfc3339());
  } else if constexpr (std::is_same_v<T, CivilDate>) {
    w.string(value.to_string());
  } else if constexpr (std::is_same_v<T, Uuid>) {
    w.string(value.to_string());
  } else if constexpr (detail::is_optional<T>::value) {
    if (value) {
      write(w, *value);
    } else {
      w.null();
    }
  } else if constexpr (detail::is_vector<T>::value) {
    w.begin_array();
    for (const auto& element : value) write(w, element);
    w.end_array();
  } else if constexpr (Converted<T>) {
    write(w, Wire<T>::to(value));
  } else if constexpr (Record<T>) {
    w.begin_object();
    detail::write_fields(w, value);
    w.end_object();
  } else if constexpr (Enumeration<T>) {
    w.string(wire_text(value));
  } else if constexpr (TaggedUnion<T>) {
    detail::write_union(w, value);
  } else {
    static_assert(sizeof(T) == 0, "no wire declaration for this type");
  }
}

// Compact JSON: no white space, keys in declaration order, absent optional values as null.
// `reserve`: bytes to set aside up front, for a caller that knows the usual size.
template <class T>
std::string encode(const T& value, size_t reserve = 0) {
  Writer w;
  w.reserve(reserve);
  write(w, value);
  return w.take();
}

// Indented JSON: one member per line, indented by two spaces per level, "key": value, no line
// feed after the closing bracket.
template <class T>
std::string encode_indented(const T& value) {
  Writer w(Style::Indented);
  write(w, value);
  return w.take();
}

}  // namespace kq_core::wire
