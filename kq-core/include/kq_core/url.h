// Absolute-URL parsing by the WHATWG URL Standard, for the special schemes with a network host
// (http, https, ws, wss, ftp), with href and ASCII-origin serialisation; and the percent-encoding
// of every byte but ASCII letters and digits that request paths use.
//
// No base URL is supported: every input must carry its own scheme. A URL whose scheme is any other
// (file, mailto, a custom scheme) is not parsed further and is reported with its scheme, so callers
// that accept only http and https can reject it by name. Host names go through UTS #46
// non-transitional processing (libidn2) when they are not plain ASCII.
#pragma once

#include <kq_core/result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kq_core::url {

enum class HostKind { Domain, Ipv4, Ipv6 };

// A parsed URL, every component in its serialised (percent-encoded, canonical) form.
struct Url {
  std::string scheme;    // lower case: "http", "https", "ws", "wss" or "ftp"
  std::string username;  // percent-encoded; empty when absent
  std::string password;  // percent-encoded; empty when absent
  HostKind host_kind = HostKind::Domain;
  std::string host;  // ASCII lower-case domain, dotted-decimal IPv4, or bracketed compressed IPv6
  std::optional<uint16_t> port;         // absent when not given or equal to the default port
  std::string path;                     // at least "/"
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  // The whole URL serialised.
  std::string href() const;
  // The ASCII serialisation of the URL's origin: scheme, "://", host, and ":" with a non-default
  // port.
  std::string origin() const;

  bool operator==(const Url&) const = default;
};

struct ParseError {
  enum class Kind {
    Invalid,      // not a valid absolute URL
    OtherScheme,  // a syntactically plausible URL of a scheme this parser does not handle
  };
  Kind kind = Kind::Invalid;
  std::string scheme;  // the lower-cased scheme for OtherScheme; empty otherwise

  bool operator==(const ParseError&) const = default;
};

// Parses UTF-8 text as an absolute URL. Invalid UTF-8 sequences count as U+FFFD.
Result<Url, ParseError> parse(std::string_view input);

// The default port of a scheme this parser handles; nullopt for any other.
std::optional<uint16_t> default_port(std::string_view scheme);

// Every byte except ASCII letters and digits as "%" and two upper-case hexadecimal digits.
std::string percent_encode_alphanumeric(std::string_view bytes);

// Whether `parse` reads this path segment as "." or ".." and resolves it away, taking the segment
// before it along for "..": ".", "..", and any mix of them with "%2e" in either letter case
// ("%2E", ".%2e", "%2E%2E"). A segment made by `percent_encode_alphanumeric` is one exactly when
// the encoded text was "." or "..".
bool is_dot_segment(std::string_view segment);

}  // namespace kq_core::url
