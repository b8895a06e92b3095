#include <kq_core/entry.h>

namespace kq_core::entry {

std::ostream& operator<<(std::ostream& out, const EntryId& id) {
  return out << id.value;
}

ids::TicketRef placeholder_ticket_ref() {
  static const ids::TicketRef ref{
      forge::ForgeKind::GitLab, forge::InstanceUrl::parse("https://localhost").value(),
      forge::ProjectPath::parse("placeholder").value(), ids::TicketKind::Issue, ids::Iid{0}};
  return ref;
}

}  // namespace kq_core::entry

namespace kq_core::wire {

// The reader's message is the domain error's text, holding the text as it stood in the JSON.
Result<forge::InstanceUrl, std::string> Wire<forge::InstanceUrl>::from(std::string&& text) {
  auto url = forge::InstanceUrl::try_from(std::move(text));
  if (!url) return Err{url.error().display()};
  return std::move(url).value();
}

Result<forge::ProjectPath, std::string> Wire<forge::ProjectPath>::from(std::string&& text) {
  auto path = forge::ProjectPath::try_from(std::move(text));
  if (!path) return Err{path.error().display()};
  return std::move(path).value();
}

}  // namespace kq_core::wire
