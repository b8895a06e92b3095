// Ticket references: a ticket (issue or merge request) of one project on one forge instance, and
// the key text by which the service names it. The system parses keys but never composes one:
// wherever a key identifies a ticket, the key text is used exactly as received.
#pragma once

#include <kq_core/error.h>
#include <kq_core/forge.h>
#include <kq_core/result.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kq_core::ids {

// A GitHub pull request is a MergeRequest.
enum class TicketKind { Issue, MergeRequest };

// "issue" or "merge_request".
std::string_view to_text(TicketKind kind);
// The exact text of a case (case-sensitive), else nullopt.
std::optional<TicketKind> ticket_kind_from_text(std::string_view text);

// A ticket's number within its project.
struct Iid {
  uint64_t value = 0;

  friend auto operator<=>(const Iid&, const Iid&) = default;
};
std::string to_string(Iid iid);
std::ostream& operator<<(std::ostream& out, Iid iid);

struct TicketRef {
  forge::ForgeKind forge;
  forge::InstanceUrl instance;
  forge::ProjectPath project;
  TicketKind kind;
  Iid iid;

  // The project, "#" for an issue or "!" for a merge request, and the number: "group/app!12".
  std::string short_ref() const;
  // The ticket's page on its forge when no forge data names it: instance, project, a segment for
  // forge and kind, and the number. Nothing is percent-encoded.
  std::string web_url() const;

  friend bool operator==(const TicketRef&, const TicketRef&) = default;
};

// The service's name of a ticket: "forge|instance|project|kind|number". Holding a key does not
// validate it.
class TicketKey {
 public:
  explicit TicketKey(std::string key) : key_(std::move(key)) {}

  // The reference a key names. Checks run in order and the first failure decides: five parts
  // (Error::InvalidTicketKey), forge text (InvalidTicketKey), instance (the InstanceUrl error,
  // naming only that part), project (the ProjectPath error), kind text and number
  // (InvalidTicketKey). InvalidTicketKey holds the whole key.
  static Result<TicketRef, error::Error> parse(std::string_view key);

  // The short reference of a key that parses; any other key unchanged.
  static std::string short_ref(std::string_view key);

  const std::string& str() const { return key_; }

  // `TicketKey("...")` with the key quoted and escaped.
  std::string debug() const;

  friend auto operator<=>(const TicketKey&, const TicketKey&) = default;
  friend std::ostream& operator<<(std::ostream& out, const TicketKey& key) {
    return out << key.debug();
  }

 private:
  std::string key_;
};

}  // namespace kq_core::ids
