/*
 * Parses http, https, ws, wss and ftp URLs into a normalised Url and writes them back as text.
 * parse decodes the input to code points, strips blanks and moves one index forward through
 * scheme, user info, host, port, path, query and fragment, each step starting where the last one
 * stopped. A bracketed host goes to the IPv6 parser; other hosts are percent-decoded and turned
 * into ASCII before they are tried as IPv4. User info, path, query and fragment are stored already
 * percent-encoded, so origin and href only join strings.
 */
#include <idn2.h>
#include <kq_core/text.h>
#include <kq_core/url.h>

#include <array>
#include <memory>
#include <vector>

namespace kq_core::url {

namespace {

// Past the end of the input: no code point compares equal to it.
constexpr char32_t kEnd = 0xFFFFFFFF;

using Input = std::u32string_view;

ParseError invalid() {
  return ParseError{ParseError::Kind::Invalid, {}};
}

bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char32_t ascii_lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(ascii_lower(c) - 'a') + 10;
}

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) out += text::decode_utf8(utf8, pos);
  return out;
}

std::string encode(Input code_points) {
  std::string out;
  for (char32_t c : code_points) text::append_utf8(out, c);
  return out;
}

// --- Percent-encode sets (byte predicates) ---------------------------------------------------

bool in_c0_control_set(unsigned char b) {
  return b < 0x20 || b > 0x7E;
}
bool in_fragment_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}
bool in_query_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}
bool in_special_query_set(unsigned char b) {
  return in_query_set(b) || b == '\'';
}
bool in_path_set(unsigned char b) {
  return in_query_set(b) || b == '?' || b == '`' || b == '{' || b == '}' || b == '^';
}
bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || b == '[' ||
         b == '\\' || b == ']' || b == '|';
}

void append_percent_encoded_byte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

using EncodeSet = bool (*)(unsigned char);

// Encodes by UTF-8 byte, not by code point: U+00E9 becomes C3 A9 and then %C3%A9. None of the sets
// above contains '%', so escapes already in the input stay as they are and are not encoded twice.
void append_encoded(std::string& out, char32_t c, EncodeSet in_set) {
  std::string bytes;
  text::append_utf8(bytes, c);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (in_set(b)) {
      append_percent_encoded_byte(out, b);
    } else {
      out += ch;
    }
  }
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size() &&
        is_ascii_hex(static_cast<unsigned char>(bytes[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(bytes[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(bytes[i + 2])));
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

// --- IPv4 ------------------------------------------------------------------------------------

// Any part above this fails anyway; capping keeps long digit runs from overflowing.
constexpr uint64_t kIpv4NumberCap = uint64_t{1} << 40;

// Returns at least one part, so callers may use back(): "" gives one empty part, and "a." gives
// "a" and an empty one.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// The prefix picks the radix: 0x10 is 16, 010 is 8 and 10 is 10. A bare "0x" has no digits left
// after the prefix and yields 0.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    uint64_t digit = 0;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = static_cast<uint64_t>(hex_value(c));
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Once reached, the cap is kept, since a further step multiplies it by at least 8; the largest
    // intermediate, 2^40 * 16 + 15, is far within 64 bits.
    if (value > kIpv4NumberCap) value = kIpv4NumberCap;
  }
  return value;
}

// Decides whether the host must be an IPv4 address. A last label such as "08" counts as a number
// though parse_ipv4_number refuses it, so parse_host rejects the host instead of taking it for a
// domain. One trailing dot is ignored.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the earlier ones leave: with n parts it must be below
  // 256^(5-n). For "192.168.257" the limit is 65536, and 257 added to 192 << 24 and 168 << 16
  // gives 192.168.1.1.
  const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(address);
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// --- IPv6 ------------------------------------------------------------------------------------

using Ipv6 = std::array<uint16_t, 8>;

// Expects the text between the brackets. Pieces are stored from the left as they are read;
// compress remembers the index after the "::", and the pieces that follow it are moved to the
// right end afterwards. Without a "::" there must be exactly eight pieces.
std::optional<Ipv6> parse_ipv6(Input input) {
  Ipv6 address{};
  size_t piece_index = 0;
  std::optional<size_t> compress;
  size_t pointer = 0;
  auto at = [&](size_t p) { return p < input.size() ? input[p] : kEnd; };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    // The "::" takes up one index itself, so it stands for at least one zero piece.
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != kEnd) {
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    while (length < 4 && is_ascii_hex(at(pointer))) {
      value = value * 0x10 + static_cast<uint32_t>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the start of a dotted IPv4 tail, so go back and read them
      // again as decimal.
      pointer -= length;
      // The tail fills two pieces, so index 6 is the last at which it can start.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != kEnd) {
        std::optional<uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(pointer))) return std::nullopt;
        while (is_ascii_digit(at(pointer))) {
          const uint32_t number = at(pointer) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two numbers share a piece: 1.2 becomes 1 * 0x100 + 2 = 0x0102, and the index moves on
        // after the second and the fourth number.
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // A single colon must be followed by something, so "1:" fails.
      if (at(pointer) == kEnd) return std::nullopt;
    } else if (at(pointer) != kEnd) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // Moves the pieces after the gap to the end, last one first. "1::2" is stored as 1, 0, 2 with
    // compress 2 and piece_index 3, so one swap exchanges index 2 with index 7 and the zeros end
    // up in between.
    size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[*compress + swaps - 1], address[piece_index]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<size_t> compress;
  // Starting at 1 keeps a lone zero piece uncompressed, and the strict comparison below lets the
  // first of two equal runs win.
  size_t longest = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // The piece before the run has already written one colon, so one more completes the "::"; at
      // index 0 nothing has been written yet.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    uint16_t v = address[i];
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v = static_cast<uint16_t>(v >> 4);
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// --- Domains ---------------------------------------------------------------------------------

bool is_forbidden_domain_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '%':
    case 0x7F:
      return true;
    default:
      return c < 0x20;
  }
}

struct Idn2Free {
  void operator()(uint8_t* p) const { idn2_free(p); }
};

// Domain to ASCII with beStrict false. Plain ASCII is only lower-cased, whatever UTS #46 would
// say of it; anything else goes through UTS #46 non-transitional processing without the STD3
// rules, the forbidden code points being checked afterwards.
std::optional<std::string> domain_to_ascii(Input domain) {
  bool ascii = true;
  for (char32_t c : domain) ascii = ascii && c < 0x80;
  std::string result;
  if (ascii) {
    for (char32_t c : domain) result += static_cast<char>(ascii_lower(c));
  } else {
    // libidn2 reads a NUL-terminated text; a NUL would be rejected below in any case.
    for (char32_t c : domain) {
      if (c == 0) return std::nullopt;
    }
    const std::string utf8 = encode(domain);
    uint8_t* raw = nullptr;
    const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.c_str()), &raw,
                                  IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    // Takes ownership before the result is checked, so a returned buffer is released on each way
    // out.
    std::unique_ptr<uint8_t, Idn2Free> owned(raw);
    if (rc != IDN2_OK || raw == nullptr) return std::nullopt;
    result = reinterpret_cast<const char*>(raw);
  }
  if (result.empty()) return std::nullopt;
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

struct Host {
  HostKind kind = HostKind::Domain;
  std::string text;
};

// input must not be empty, which parse checks beforehand, since front() is read at once.
std::optional<Host> parse_host(Input input) {
  if (input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return Host{HostKind::Ipv6, serialize_ipv6(*address)};
  }
  // Percent-decoding works on bytes, hence the trip through UTF-8: "%C3%A9" becomes two bytes that
  // decode to the single code point U+00E9 before the domain processing.
  const std::u32string domain = decode(percent_decode(encode(input)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  // Tested on the ASCII form, so escaped digits are recognised too: "%31.1" becomes "1.1" and then
  // 1.0.0.1.
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return Host{HostKind::Ipv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::Domain, std::move(*ascii)};
}

// --- Paths -----------------------------------------------------------------------------------

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) !=
        ascii_lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Also matches the escaped dot, because path segments reach this test with their "%2e" still
// undecoded.
bool is_single_dot(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

bool is_special_scheme(std::string_view scheme) {
  return default_port(scheme).has_value();
}

// Where the authority, host and port end in a special URL.
bool ends_authority(char32_t c) {
  return c == kEnd || c == '/' || c == '?' || c == '#' || c == '\\';
}

}  // namespace

bool is_dot_segment(std::string_view segment) {
  return is_single_dot(segment) || is_double_dot(segment);
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<Url, ParseError> parse(std::string_view raw) {
  std::u32string all = decode(raw);
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  size_t first = 0;
  size_t last = all.size();
  while (first < last && all[first] <= 0x20) ++first;
  while (last > first && all[last - 1] <= 0x20) --last;
  std::u32string cps;
  cps.reserve(last - first);
  for (size_t k = first; k < last; ++k) {
    const char32_t c = all[k];
    if (c != '\t' && c != '\n' && c != '\r') cps += c;
  }
  // A view into cps, which must therefore stay unchanged from here on.
  const Input in(cps);
  size_t i = 0;
  auto at = [&](size_t p) { return p < in.size() ? in[p] : kEnd; };

  // Scheme. Without a base URL an input with no scheme is invalid.
  if (!is_ascii_alpha(at(0))) return Err{invalid()};
  Url url;
  while (is_ascii_alpha(at(i)) || is_ascii_digit(at(i)) || at(i) == '+' || at(i) == '-' ||
         at(i) == '.') {
    url.scheme += static_cast<char>(ascii_lower(at(i)));
    ++i;
  }
  if (at(i) != ':') return Err{invalid()};
  ++i;
  if (!is_special_scheme(url.scheme)) {
    return Err{ParseError{ParseError::Kind::OtherScheme, url.scheme}};
  }

  // Any run of slashes and backslashes introduces the authority.
  while (at(i) == '/' || at(i) == '\\') ++i;

  // User info: everything before the last "@" of the authority.
  size_t authority_end = i;
  while (!ends_authority(at(authority_end))) ++authority_end;
  std::optional<size_t> last_at;
  for (size_t k = i; k < authority_end; ++k) {
    // The last "@" wins, so "a@b@c" has the user name "a%40b" and the host "c".
    if (in[k] == '@') last_at = k;
  }
  if (last_at) {
    bool password_seen = false;
    for (size_t k = i; k < *last_at; ++k) {
      // Only the first colon separates; later ones belong to the password and are encoded as %3A.
      if (in[k] == ':' && !password_seen) {
        password_seen = true;
        continue;
      }
      append_encoded(password_seen ? url.password : url.username, in[k], in_userinfo_set);
    }
    i = *last_at + 1;
    if (i == authority_end) return Err{invalid()};
  }

  // Host, up to a ":" outside brackets.
  const size_t host_start = i;
  // Colons inside an IPv6 literal are part of the host: in "[::1]:8080" the host ends at the colon
  // after the bracket.
  bool inside_brackets = false;
  while (!ends_authority(at(i)) && !(at(i) == ':' && !inside_brackets)) {
    if (at(i) == '[') inside_brackets = true;
    if (at(i) == ']') inside_brackets = false;
    ++i;
  }
  if (i == host_start) return Err{invalid()};
  auto host = parse_host(in.substr(host_start, i - host_start));
  if (!host) return Err{invalid()};
  url.host_kind = host->kind;
  url.host = std::move(host->text);

  // Port: digits only; an empty port is no port.
  if (at(i) == ':') {
    ++i;
    uint32_t port = 0;
    bool any = false;
    while (is_ascii_digit(at(i))) {
      port = port * 10 + (at(i) - '0');
      // Checked after each digit, so port is at most 65535 before the next step and cannot
      // overflow 32 bits however long the run is.
      if (port > 65535) return Err{invalid()};
      any = true;
      ++i;
    }
    if (!ends_authority(at(i))) return Err{invalid()};
    // The scheme's default port is dropped, so https with 443 stores no port while http with 443
    // keeps it. A written 0 is kept, which is why the presence of digits is tracked apart from the
    // value.
    if (any && port != default_port(url.scheme)) url.port = static_cast<uint16_t>(port);
  }

  // Path, with "." and ".." segments resolved.
  if (at(i) == '/' || at(i) == '\\') ++i;
  // The first separator was skipped above, so the loop closes a segment at each later slash and at
  // the end of the path. The final segment is pushed even when empty, so a missing path becomes
  // "/" and "/a/" keeps its trailing slash.
  std::vector<std::string> segments;
  std::string buffer;
  while (true) {
    const char32_t c = at(i);
    if (c == kEnd || c == '/' || c == '\\' || c == '?' || c == '#') {
      const bool slash = c == '/' || c == '\\';
      if (is_double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        // A dot segment at the end leaves an empty segment behind, giving a trailing slash:
        // "/a/b/.." becomes "/a/". At the root ".." has nothing to pop and is dropped.
        if (!slash) segments.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (!slash) segments.emplace_back();
      } else {
        segments.push_back(std::move(buffer));
      }
      // A moved-from string has unspecified content, so the clear is needed after the push as well
      // as after a dot segment.
      buffer.clear();
      // Leaves i on the '?', the '#' or the end, which the next two blocks test.
      if (!slash) break;
    } else {
      append_encoded(buffer, c, in_path_set);
    }
    ++i;
  }
  for (const auto& segment : segments) {
    url.path += '/';
    url.path += segment;
  }

  // A bare '?' stores an empty query rather than none, so href writes the '?' back.
  if (at(i) == '?') {
    ++i;
    const size_t start = i;
    while (at(i) != '#' && at(i) != kEnd) ++i;
    std::string query;
    for (char ch : encode(in.substr(start, i - start))) {
      const auto b = static_cast<unsigned char>(ch);
      if (in_special_query_set(b)) {
        append_percent_encoded_byte(query, b);
      } else {
        query += ch;
      }
    }
    url.query = std::move(query);
  }
  if (at(i) == '#') {
    ++i;
    std::string fragment;
    for (; i < in.size(); ++i) append_encoded(fragment, in[i], in_fragment_set);
    url.fragment = std::move(fragment);
  }
  return url;
}

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

// An '@' is written only if there is a user name or password, so an empty user info in the input
// disappears. The path built by parse starts with '/', so no separator is added after the host or
// port.
std::string Url::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += '@';
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Escapes all but ASCII letters and digits, byte by byte: "a-b c" becomes "a%2Db%20c". The reserve
// covers the worst case of three output bytes per input byte.
std::string percent_encode_alphanumeric(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (is_ascii_alpha(b) || is_ascii_digit(b)) {
      out += ch;
    } else {
      append_percent_encoded_byte(out, b);
    }
  }
  return out;
}

}  // namespace kq_core::url
