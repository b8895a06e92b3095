#include <gtest/gtest.h>
#include <kq_core/ids.h>

#include <string>
#include <vector>

namespace {

using kq_core::error::Error;
using kq_core::forge::ForgeKind;
using kq_core::ids::Iid;
using kq_core::ids::TicketKey;
using kq_core::ids::TicketKind;
using kq_core::ids::TicketRef;

TicketRef ref(ForgeKind forge, std::string instance, std::string project, TicketKind kind,
              uint64_t iid) {
  return TicketRef{forge, kq_core::forge::InstanceUrl::parse(instance).value(),
                   kq_core::forge::ProjectPath::parse(project).value(), kind, Iid{iid}};
}

TEST(TicketKey, ParsesWellFormedAndNormalisableKeys) {
  struct Case {
    std::string key;
    TicketRef expected;
  };
  const std::vector<Case> cases = {
      {"gitlab|https://gitlab.example.com|group/app|merge_request|12",
       ref(ForgeKind::GitLab, "https://gitlab.example.com", "group/app", TicketKind::MergeRequest,
           12)},
      // Instance without scheme, with default port and trailing slash; project with blanks and
      // slashes around it: the same reference as the canonical key.
      {"gitlab|gitlab.example.com:443/| /group/app/ |issue|3",
       ref(ForgeKind::GitLab, "https://gitlab.example.com", "group/app", TicketKind::Issue, 3)},
      {"github|https://github.com|owner/repo|merge_request|+7",
       ref(ForgeKind::GitHub, "https://github.com", "owner/repo", TicketKind::MergeRequest, 7)},
      {"github|http://ghe.local:8080|owner/repo|issue|007",
       ref(ForgeKind::GitHub, "http://ghe.local:8080", "owner/repo", TicketKind::Issue, 7)},
      {"gitlab|https://h|g/a|issue|18446744073709551615",
       ref(ForgeKind::GitLab, "https://h", "g/a", TicketKind::Issue, UINT64_MAX)},
  };
  for (const auto& c : cases) {
    const auto parsed = TicketKey::parse(c.key);
    ASSERT_TRUE(parsed.ok()) << c.key << ": " << parsed.error().display();
    EXPECT_EQ(parsed.value(), c.expected) << c.key;
  }
}

TEST(TicketKey, ErrorsWinInOrderAndNameOnlyTheFailingPart) {
  struct Case {
    std::string key;
    Error expected;
  };
  auto key_error = [](std::string key) { return Error(Error::InvalidTicketKey{std::move(key)}); };
  const std::vector<Case> cases = {
      {"gitlab|https://h|g/a|issue", key_error("gitlab|https://h|g/a|issue")},
      {"gitlab|https://h|g/a|issue|1|x", key_error("gitlab|https://h|g/a|issue|1|x")},
      {"gitlab|ftp://h|g/a|issue|1|x", key_error("gitlab|ftp://h|g/a|issue|1|x")},
      {"GitLab|https://h|g/a|issue|1", key_error("GitLab|https://h|g/a|issue|1")},
      {"gitlab |https://h|g/a|issue|1", key_error("gitlab |https://h|g/a|issue|1")},
      {"bitbucket|ftp://h|g//a|issue|1", key_error("bitbucket|ftp://h|g//a|issue|1")},
      {"github|https://h|o/r|pull_request|1", key_error("github|https://h|o/r|pull_request|1")},
      {"gitlab|https://h|g/a|issue|-1", key_error("gitlab|https://h|g/a|issue|-1")},
      {"gitlab|https://h|g/a|issue|", key_error("gitlab|https://h|g/a|issue|")},
      {"gitlab|https://h|g/a|issue|+", key_error("gitlab|https://h|g/a|issue|+")},
      {"gitlab|https://h|g/a|issue| 1", key_error("gitlab|https://h|g/a|issue| 1")},
      {"gitlab|https://h|g/a|issue|18446744073709551616",
       key_error("gitlab|https://h|g/a|issue|18446744073709551616")},
      // A bad instance is reported alone, even when later parts are bad too.
      {"gitlab| ftp://h |g//a|pull_request|-1", Error::InvalidInstanceUrl{" ftp://h "}},
      {"github||o/r|issue|1", Error::InvalidInstanceUrl{""}},
      {"gitlab|https://h| a//b |pull_request|-1", Error::InvalidProjectPath{" a//b "}},
  };
  for (const auto& c : cases) {
    const auto parsed = TicketKey::parse(c.key);
    ASSERT_FALSE(parsed.ok()) << c.key;
    EXPECT_EQ(parsed.error(), c.expected) << c.key << ": " << parsed.error().display();
  }
  EXPECT_EQ(TicketKey::parse("gitlab| ftp://h |g/a|issue|1").error().display(),
            "invalid instance URL:  ftp://h ");
}

TEST(TicketKey, ShortRefFallsBackToTheKey) {
  EXPECT_EQ(TicketKey::short_ref("gitlab|https://h|group/app|merge_request|12"), "group/app!12");
  EXPECT_EQ(TicketKey::short_ref("github|h|group/app|issue|003"), "group/app#3");
  EXPECT_EQ(TicketKey::short_ref("gitlab|ftp://h|group/app|issue|3"),
            "gitlab|ftp://h|group/app|issue|3");
  EXPECT_EQ(TicketKey::short_ref(""), "");
}

TEST(TicketKey, DebugFormQuotesAndEscapes) {
  EXPECT_EQ(TicketKey("gitlab|https://h|g/a|issue|1").debug(),
            "TicketKey(\"gitlab|https://h|g/a|issue|1\")");
  EXPECT_EQ(TicketKey("a\"b\\c\nd\te\x01\xC3\xBC").debug(),
            "TicketKey(\"a\\\"b\\\\c\\nd\\te\\u{1}\xC3\xBC\")");
}

TEST(TicketRef, WebUrlDependsOnForgeAndKind) {
  struct Case {
    TicketRef ticket;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {ref(ForgeKind::GitLab, "https://host", "group/app", TicketKind::MergeRequest, 12),
       "https://host/group/app/-/merge_requests/12"},
      {ref(ForgeKind::GitLab, "https://host:8443", "group/app", TicketKind::Issue, 3),
       "https://host:8443/group/app/-/issues/3"},
      {ref(ForgeKind::GitHub, "https://host", "owner/repo", TicketKind::Issue, 5),
       "https://host/owner/repo/issues/5"},
      {ref(ForgeKind::GitHub, "https://host", "owner/repo", TicketKind::MergeRequest, 6),
       "https://host/owner/repo/pull/6"},
      // The project path goes in as stored, not percent-encoded.
      {ref(ForgeKind::GitHub, "https://host", "my group/r\xC3\xA9po", TicketKind::Issue, 1),
       "https://host/my group/r\xC3\xA9po/issues/1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ticket.web_url(), c.expected);
}

TEST(TicketRef, ShortRefAndIidDisplay) {
  EXPECT_EQ(ref(ForgeKind::GitLab, "h", "group/app", TicketKind::MergeRequest, 12).short_ref(),
            "group/app!12");
  EXPECT_EQ(ref(ForgeKind::GitHub, "h", "o/r", TicketKind::Issue, 0).short_ref(), "o/r#0");
  EXPECT_EQ(kq_core::ids::to_string(Iid{UINT64_MAX}), "18446744073709551615");
  EXPECT_EQ(kq_core::ids::to_text(TicketKind::MergeRequest), "merge_request");
  EXPECT_EQ(kq_core::ids::ticket_kind_from_text("Issue"), std::nullopt);
}

}  // namespace
