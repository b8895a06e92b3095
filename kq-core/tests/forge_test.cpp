#include <gtest/gtest.h>
#include <kq_core/forge.h>

#include <string>
#include <vector>

namespace {

using kq_core::error::Error;
using kq_core::forge::forge_kind_from_text;
using kq_core::forge::ForgeKind;
using kq_core::forge::InstanceUrl;
using kq_core::forge::ProjectPath;

TEST(ForgeKind, TextsAreExactAndCaseSensitive) {
  EXPECT_EQ(kq_core::forge::to_text(ForgeKind::GitLab), "gitlab");
  EXPECT_EQ(kq_core::forge::to_text(ForgeKind::GitHub), "github");
  EXPECT_EQ(forge_kind_from_text("github"), ForgeKind::GitHub);
  EXPECT_EQ(forge_kind_from_text("GitHub"), std::nullopt);
  EXPECT_EQ(forge_kind_from_text("gitlab "), std::nullopt);
}

TEST(InstanceUrl, NormalisesToTheOrigin) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"  gitlab.example.com:8443/path/ ", "https://gitlab.example.com:8443"},
      {"HTTPS://GitLab.Example.COM:443/a/b?x=1#frag", "https://gitlab.example.com"},
      {"http://host:80/", "http://host"},
      {"http://host:443", "http://host:443"},
      {"https://host:80/", "https://host:80"},
      {"host/", "https://host"},
      {"host//", "https://host"},
      {"https://user:secret@host/x", "https://host"},
      {"[2001:DB8:0:0:0:0:0:1]:8443", "https://[2001:db8::1]:8443"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"a.b.c.example.", "https://a.b.c.example."},
      {"b\xC3\xBC"
       "cher.de",
       "https://xn--bcher-kva.de"},
      {"0x7f.1", "https://127.0.0.1"},
      {"\xC2\xA0host\xE3\x80\x80", "https://host"},  // no-break and ideographic space
      {"\thttp://host\n", "http://host"},
  };
  for (const auto& c : cases) {
    const auto url = InstanceUrl::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input;
    EXPECT_EQ(url->str(), c.expected) << c.input;
    EXPECT_EQ(InstanceUrl::try_from(std::string(c.input)).value(), url.value()) << c.input;
  }
}

TEST(InstanceUrl, RejectsWithTheTextAsPassed) {
  const std::vector<std::string> inputs = {
      "",
      "   ",
      "ho st",
      "https://ho st",
      " ftp://host ",
      "file:///etc/hosts",
      "ws://host",
      "wss://host",
      "mailto:x",
      "host/path?next=https://other",
      "https://",
      "https://host:65536",
      "https://host:x",
      "https://[::1",
      "https://1.2.3.256",
  };
  for (const auto& input : inputs) {
    const auto url = InstanceUrl::parse(input);
    ASSERT_FALSE(url.ok()) << input;
    EXPECT_EQ(url.error(), Error(Error::InvalidInstanceUrl{input})) << input;
    EXPECT_EQ(url.error().display(), "invalid instance URL: " + input);
    EXPECT_EQ(InstanceUrl::try_from(std::string(input)).error(), url.error()) << input;
  }
}

TEST(ProjectPath, StripsBlanksAndSlashesAndChecksSegments) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {" /group/sub/app/ ", "group/sub/app"},
      {"//app//", "app"},
      {"app", "app"},
      {".hidden/a-b", ".hidden/a-b"},
      {"my group/app.v2/...", "my group/app.v2/..."},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"///", std::nullopt},
      {"a//b", std::nullopt},
      {"a/./b", std::nullopt},
      {"a/-/b", std::nullopt},
      {"a/-", std::nullopt},
      {"-", std::nullopt},
      {"../a", std::nullopt},
      {"a/..", std::nullopt},
      {".", std::nullopt},
      {"a|b", std::nullopt},
      {"|", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = ProjectPath::parse(c.input);
    if (c.expected) {
      ASSERT_TRUE(path.ok()) << c.input;
      EXPECT_EQ(path->str(), *c.expected);
    } else {
      ASSERT_FALSE(path.ok()) << c.input;
      EXPECT_EQ(path.error(), Error(Error::InvalidProjectPath{c.input}));
    }
    EXPECT_EQ(ProjectPath::try_from(std::string(c.input)), path) << c.input;
  }
}

}  // namespace
