/*
 * Names change kinds for debug output, singly, as a bracketed list such as "[Sync, Pages]", or on
 * a stream.
 */
#include <kq_core/proto/events.h>

namespace kq_core::proto::events {

std::string_view debug_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Sync:
      return "Sync";
    case ChangeKind::Presence:
      return "Presence";
    case ChangeKind::TimeAccount:
      return "TimeAccount";
    case ChangeKind::Pages:
      return "Pages";
    case ChangeKind::Other:
      return "Other";
  }
  // Reached only by a value that matches no enumerator, which then reads like Other.
  return "Other";
}

std::string debug(const std::vector<ChangeKind>& kinds) {
  std::string out = "[";
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_name(kinds[i]);
  }
  return out + "]";
}

std::ostream& operator<<(std::ostream& out, ChangeKind kind) {
  return out << debug_name(kind);
}

}  // namespace kq_core::proto::events
