// Behaviour the differential test against whatwg-url does not show: the parsed components, the
// report of other schemes, bytes that are not UTF-8, and the alphanumeric percent-encoding.
#include <gtest/gtest.h>
#include <kq_core/url.h>

#include <string>

namespace {

using kq_core::url::HostKind;
using kq_core::url::parse;
using kq_core::url::ParseError;

TEST(Url, ComponentsAreSerialisedSeparately) {
  // The literal is split after \xBC because the c of "cher" is a hex digit and would extend the
  // escape. The outer space and line feed are dropped, and the last @ ends the user information,
  // so the earlier one becomes %40 in the password. An escape already present, %65, is kept
  // undecoded. In the path, "." vanishes and ".." takes b with it.
  const auto url = parse(
      " HTTPS://Us%65r:p@ss@B\xC3\xBC"
      "cher.DE:8443/a/./b/../c?q=1 2#frag ment\n");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "Us%65r");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host_kind, HostKind::Domain);
  EXPECT_EQ(url->host, "xn--bcher-kva.de");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/c");
  EXPECT_EQ(url->query, "q=1%202");
  EXPECT_EQ(url->fragment, "frag%20ment");
  EXPECT_EQ(url->origin(), "https://xn--bcher-kva.de:8443");
}

TEST(Url, HostKindsAndDefaultPorts) {
  struct Case {
    std::string input;
    HostKind kind;
    std::string host;
    std::optional<uint16_t> port;
  };
  // In 0x7f.1 the first part is hexadecimal 127 and the last fills the remaining three bytes,
  // giving 127.0.0.1. A port is dropped only if it is the default of its own scheme: 80 disappears
  // for http but stays for https.
  const Case cases[] = {
      {"http://0x7f.1:80", HostKind::Ipv4, "127.0.0.1", std::nullopt},
      {"https://[0:0::1]:80", HostKind::Ipv6, "[::1]", 80},
      {"wss://h:443", HostKind::Domain, "h", std::nullopt},
      {"ftp://h:21", HostKind::Domain, "h", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input;
    EXPECT_EQ(url->host_kind, c.kind) << c.input;
    EXPECT_EQ(url->host, c.host) << c.input;
    EXPECT_EQ(url->port, c.port) << c.input;
  }
}

TEST(Url, OtherSchemesAreReportedByName) {
  // The reported scheme is lowercased.
  EXPECT_EQ(parse("MailTo:x@y").error(), (ParseError{ParseError::Kind::OtherScheme, "mailto"}));
  EXPECT_EQ(parse("file:///etc").error(), (ParseError{ParseError::Kind::OtherScheme, "file"}));
  // "host:8080" reads as the scheme "host": callers that want a default scheme add it first.
  EXPECT_EQ(parse("host:8080").error(), (ParseError{ParseError::Kind::OtherScheme, "host"}));
  // With no scheme at all there is none to report, so the result is Invalid, not OtherScheme.
  EXPECT_EQ(parse("//host/").error().kind, ParseError::Kind::Invalid);
  EXPECT_EQ(parse("").error().kind, ParseError::Kind::Invalid);
}

TEST(Url, InvalidUtf8CountsAsReplacementCharacter) {
  // The byte \xFF and the unfinished sequence \xC3 each turn into U+FFFD, whose UTF-8 bytes are EF
  // BF BD. In a path or query that is encoded; in a host it makes the parse fail.
  EXPECT_EQ(parse("http://h/\xFF?\xC3").value().href(), "http://h/%EF%BF%BD?%EF%BF%BD");
  EXPECT_FALSE(parse("http://\xFF.com/").ok());
}

TEST(Url, PercentEncodeAlphanumericKeepsOnlyLettersAndDigits) {
  // Stricter than usual URL encoding: the dot, hyphen, underscore and tilde are encoded as well.
  EXPECT_EQ(
      kq_core::url::percent_encode_alphanumeric("gitlab|https://h.example|group/sub|issue|12"),
      "gitlab%7Chttps%3A%2F%2Fh%2Eexample%7Cgroup%2Fsub%7Cissue%7C12");
  EXPECT_EQ(kq_core::url::percent_encode_alphanumeric("aZ09-_.~ \xC3\xBC"),
            "aZ09%2D%5F%2E%7E%20%C3%BC");
  // The length is given explicitly, because a string built from the bare literal would end at the
  // zero byte.
  EXPECT_EQ(kq_core::url::percent_encode_alphanumeric(std::string("\0\xFF", 2)), "%00%FF");
}

// The predicate and the parser agree: a segment vanishes from a parsed path exactly when the
// predicate calls it a dot segment.
TEST(Url, DotSegmentsAreTheSegmentsThePathResolvesAway) {
  struct Case {
    const char* segment;
    bool dot;
  };
  // An encoded dot counts as a dot in either case and in any mix with plain ones. Decoding happens
  // once, so %252e stays an ordinary segment, and three dots are ordinary too.
  const Case cases[] = {
      {".", true},    {"..", true},   {"%2e", true},  {"%2E", true},        {".%2e", true},
      {".%2E", true}, {"%2e.", true}, {"%2E.", true}, {"%2e%2E", true},     {"%2E%2E", true},
      {"...", false}, {"a.b", false}, {".a", false},  {"%2e%2e%2e", false}, {"%252e", false},
      {"%2", false},  {"", false},    {"%2F", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    EXPECT_EQ(kq_core::url::is_dot_segment(c.segment), c.dot);
    const std::string path = std::string("/a/") + c.segment + "/b";
    // For example "/a/./b" parses to "/a/b" and "/a/../b" to "/b", both different from the input,
    // while "/a//b" with an empty segment is unchanged.
    EXPECT_EQ(parse("http://h" + path).value().path != path, c.dot);
  }
  EXPECT_EQ(parse("http://h/a/%2E%2E/b").value().path, "/b");
}

}  // namespace
