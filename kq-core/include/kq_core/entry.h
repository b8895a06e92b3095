// Time entries: one span of booked or running time, with what it belongs to (a ticket or the
// working time), how it came about, and the service's change bookkeeping. Also the wire form of
// a ticket reference, which the task case of an entry and the tracked-ticket records embed.
#pragma once

#include <kq_core/forge.h>
#include <kq_core/ids.h>
#include <kq_core/instant.h>
#include <kq_core/uuid.h>
#include <kq_core/wire.h>

#include <compare>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace kq_core::entry {

// The identity of a time entry. The nil UUID marks an entry the client made up itself while the
// service has not answered yet.
struct EntryId {
  Uuid value;

  bool is_nil() const { return value.is_nil(); }
  // `EntryId(1b4e28ba-2fa1-11d2-883f-0016d3cca427)`: the form commands carrying it are logged in.
  std::string debug() const { return "EntryId(" + value.to_string() + ")"; }
  friend auto operator<=>(const EntryId&, const EntryId&) = default;
};
std::ostream& operator<<(std::ostream& out, const EntryId& id);

// The service's change bookkeeping of a record.
struct SyncMeta {
  Instant updated_at;
  Uuid device;
  std::optional<Instant> deleted_at;
  bool dirty = false;

  friend bool operator==(const SyncMeta&, const SyncMeta&) = default;
};

enum class EntrySource { Timer, Manual, Correction };

// A stand-in value for ticket references in records that are filled in by the reader.
// (TicketRef's parts have no default of their own.)
ids::TicketRef placeholder_ticket_ref();

namespace entry_kind {
struct Task {
  ids::TicketRef ticket = placeholder_ticket_ref();
  friend bool operator==(const Task&, const Task&) = default;
};
struct WorkingTime {
  friend bool operator==(const WorkingTime&, const WorkingTime&) = default;
};
}  // namespace entry_kind

// What the time belongs to.
struct EntryKind : std::variant<entry_kind::Task, entry_kind::WorkingTime> {
  using Task = entry_kind::Task;
  using WorkingTime = entry_kind::WorkingTime;
  using variant::variant;

  const ids::TicketRef* ticket() const {
    const Task* task = std::get_if<Task>(this);
    return task != nullptr ? &task->ticket : nullptr;
  }
  bool is_working_time() const { return std::holds_alternative<WorkingTime>(*this); }
};

struct TimeEntry {
  EntryId id;
  EntryKind kind;
  EntrySource source = EntrySource::Timer;
  Instant start;
  std::optional<Instant> end;
  std::string note;
  bool invoiced = false;
  SyncMeta meta;

  bool is_deleted() const { return meta.deleted_at.has_value(); }
  // Without an end and not deleted.
  bool is_running() const { return !end && !is_deleted(); }

  friend bool operator==(const TimeEntry&, const TimeEntry&) = default;
};

}  // namespace kq_core::entry

namespace kq_core::wire {

template <>
struct Wire<forge::ForgeKind> {
  static constexpr std::array values = {
      EnumValue<forge::ForgeKind>{"gitlab", forge::ForgeKind::GitLab},
      EnumValue<forge::ForgeKind>{"github", forge::ForgeKind::GitHub}};
};

template <>
struct Wire<ids::TicketKind> {
  static constexpr std::array values = {
      EnumValue<ids::TicketKind>{"issue", ids::TicketKind::Issue},
      EnumValue<ids::TicketKind>{"merge_request", ids::TicketKind::MergeRequest}};
};

template <>
struct Wire<forge::InstanceUrl> {
  using via = std::string;
  static Result<forge::InstanceUrl, std::string> from(std::string&& text);
  static const std::string& to(const forge::InstanceUrl& url) { return url.str(); }
};

template <>
struct Wire<forge::ProjectPath> {
  using via = std::string;
  static Result<forge::ProjectPath, std::string> from(std::string&& text);
  static const std::string& to(const forge::ProjectPath& path) { return path.str(); }
};

template <>
struct Wire<ids::Iid> {
  using via = uint64_t;
  static Result<ids::Iid, std::string> from(uint64_t&& value) { return ids::Iid{value}; }
  static const uint64_t& to(const ids::Iid& iid) { return iid.value; }
};

// A ticket key is a plain string, taken without validation.
template <>
struct Wire<ids::TicketKey> {
  using via = std::string;
  static Result<ids::TicketKey, std::string> from(std::string&& text) {
    return ids::TicketKey(std::move(text));
  }
  static const std::string& to(const ids::TicketKey& key) { return key.str(); }
};

template <>
struct Wire<ids::TicketRef> {
  static constexpr std::string_view expected = "struct TicketRef";
  static ids::TicketRef initial() { return entry::placeholder_ticket_ref(); }
  static constexpr auto fields = std::tuple{
      required("forge", &ids::TicketRef::forge), required("instance", &ids::TicketRef::instance),
      required("project", &ids::TicketRef::project), required("kind", &ids::TicketRef::kind),
      required("iid", &ids::TicketRef::iid)};
};

template <>
struct Wire<entry::EntryId> {
  using via = Uuid;
  static Result<entry::EntryId, std::string> from(Uuid&& id) { return entry::EntryId{id}; }
  static const Uuid& to(const entry::EntryId& id) { return id.value; }
};

template <>
struct Wire<entry::SyncMeta> {
  static constexpr std::string_view expected = "struct SyncMeta";
  static constexpr auto fields = std::tuple{required("updatedAt", &entry::SyncMeta::updated_at),
                                            required("device", &entry::SyncMeta::device),
                                            optional("deletedAt", &entry::SyncMeta::deleted_at),
                                            defaulted("dirty", &entry::SyncMeta::dirty)};
};

template <>
struct Wire<entry::EntrySource> {
  static constexpr std::array values = {
      EnumValue<entry::EntrySource>{"timer", entry::EntrySource::Timer},
      EnumValue<entry::EntrySource>{"manual", entry::EntrySource::Manual},
      EnumValue<entry::EntrySource>{"correction", entry::EntrySource::Correction}};
};

template <>
struct Wire<entry::EntryKind::Task> {
  static constexpr std::string_view expected = "struct variant EntryKind::Task";
  static constexpr auto fields = std::tuple{required("ticket", &entry::EntryKind::Task::ticket)};
};

template <>
struct Wire<entry::EntryKind> {
  static constexpr std::string_view expected = "internally tagged enum EntryKind";
  static constexpr std::string_view tag_key = "type";
  static constexpr auto cases =
      std::tuple{variant_case<entry::EntryKind::Task>("task"),
                 variant_case<entry::EntryKind::WorkingTime>("working_time")};
};

template <>
struct Wire<entry::TimeEntry> {
  using T = entry::TimeEntry;
  static constexpr std::string_view expected = "struct TimeEntry";
  static constexpr auto fields = std::tuple{required("id", &T::id),
                                            required("kind", &T::kind),
                                            required("source", &T::source),
                                            required("start", &T::start),
                                            optional("end", &T::end),
                                            defaulted("note", &T::note),
                                            defaulted("invoiced", &T::invoiced),
                                            required("meta", &T::meta)};
};

}  // namespace kq_core::wire
