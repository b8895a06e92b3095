/*
 * Translates ticket references to and from text: short references, web addresses and the stored
 * key. A key has five parts joined by "|", in the order forge, instance, project, ticket kind,
 * number, and TicketKey::parse checks them in that order, stopping at the first bad one.
 */
#include <kq_core/ids.h>
#include <kq_core/text.h>

#include <vector>

namespace kq_core::ids {

std::string_view to_text(TicketKind kind) {
  switch (kind) {
    case TicketKind::Issue:
      return "issue";
    case TicketKind::MergeRequest:
      return "merge_request";
  }
  return "issue";
}

std::optional<TicketKind> ticket_kind_from_text(std::string_view text) {
  if (text == "issue") return TicketKind::Issue;
  if (text == "merge_request") return TicketKind::MergeRequest;
  return std::nullopt;
}

std::string to_string(Iid iid) {
  return std::to_string(iid.value);
}

std::ostream& operator<<(std::ostream& out, Iid iid) {
  return out << iid.value;
}

std::string TicketRef::short_ref() const {
  return project.str() + (kind == TicketKind::Issue ? "#" : "!") + to_string(iid);
}

std::string TicketRef::web_url() const {
  std::string_view segment;
  // GitLab puts a "-" segment between project and ticket pages, and GitHub names the merge request
  // page "pull".
  if (forge == forge::ForgeKind::GitLab) {
    segment = kind == TicketKind::Issue ? "-/issues" : "-/merge_requests";
  } else {
    segment = kind == TicketKind::Issue ? "issues" : "pull";
  }
  return instance.str() + "/" + project.str() + "/" + std::string(segment) + "/" + to_string(iid);
}

Result<TicketRef, error::Error> TicketKey::parse(std::string_view key) {
  auto invalid_key = [&] { return Err(error::Error::InvalidTicketKey{std::string(key)}); };
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The last part has no bar after it, so it is added before leaving; an empty key still gives one
  // empty part and fails the count below.
  while (true) {
    const size_t bar = key.find('|', start);
    if (bar == std::string_view::npos) {
      parts.push_back(key.substr(start));
      break;
    }
    parts.push_back(key.substr(start, bar - start));
    start = bar + 1;
  }
  if (parts.size() != 5) return invalid_key();
  const auto forge = forge::forge_kind_from_text(parts[0]);
  if (!forge) return invalid_key();
  // A bad instance or project returns its own error, not the ticket key error used for the other
  // parts.
  KQ_TRY(auto instance, forge::InstanceUrl::parse(parts[1]));
  KQ_TRY(auto project, forge::ProjectPath::parse(parts[2]));
  const auto kind = ticket_kind_from_text(parts[3]);
  if (!kind) return invalid_key();
  const auto number = text::parse_u64(parts[4]);
  if (!number) return invalid_key();
  return TicketRef{*forge, std::move(instance), std::move(project), *kind, Iid{*number}};
}

// For "gitlab|host|group/app|issue|7" this gives "group/app#7"; a key that does not parse is
// returned unchanged.
std::string TicketKey::short_ref(std::string_view key) {
  const auto ref = parse(key);
  return ref.ok() ? ref->short_ref() : std::string(key);
}

std::string TicketKey::debug() const {
  return "TicketKey(" + text::debug_quoted(key_) + ")";
}

}  // namespace kq_core::ids
