// Optimistic timer rules: a timer start or stop applied to a copy of the displayed state
// document before the service answers. The service's answer, or the next poll, replaces the copy.
// Pure functions; the current instant is an argument.
#pragma once

#include <kq_core/entry.h>
#include <kq_core/ids.h>
#include <kq_core/instant.h>
#include <kq_core/proto.h>
#include <kq_core/ticket.h>
#include <kq_core/units.h>

#include <optional>
#include <span>
#include <variant>

namespace kq_gnome_wasm::optimistic {

namespace toggle {
struct StartTicket {
  kq_core::ids::TicketKey key;
  friend bool operator==(const StartTicket&, const StartTicket&) = default;
};
struct StopTicket {
  kq_core::ids::TicketKey key;
  friend bool operator==(const StopTicket&, const StopTicket&) = default;
};
struct StartWorkingTime {
  friend bool operator==(const StartWorkingTime&, const StartWorkingTime&) = default;
};
struct StopWorkingTime {
  friend bool operator==(const StopWorkingTime&, const StopWorkingTime&) = default;
};
}  // namespace toggle

// One optimistic change.
struct Toggle : std::variant<toggle::StartTicket, toggle::StopTicket, toggle::StartWorkingTime,
                             toggle::StopWorkingTime> {
  using StartTicket = toggle::StartTicket;
  using StopTicket = toggle::StopTicket;
  using StartWorkingTime = toggle::StartWorkingTime;
  using StopWorkingTime = toggle::StopWorkingTime;
  using variant::variant;
};

// A deep copy of `state` with the toggle applied; `state` itself is left alone. A toggle that
// does not apply (unknown key, nothing to start or stop) gives an unchanged copy.
//
// Starting a ticket that does not run: with `autoStopOthers` every other ticket is stopped, the
// working time starts when it does not run, and the ticket gets an optimistic entry. Stopping the
// working time stops every ticket too when `stopTasksWithWorkingTime` is set. A stopped timer's
// whole minutes since the later of its start and `serverTime` go to the day and total minutes.
kq_core::proto::StateView apply_toggle(const kq_core::proto::StateView& state, const Toggle& toggle,
                                       kq_core::Instant now);

// Empties a slot that holds a running entry and returns its whole seconds since the later of its
// start and `server_time` (0 unless positive). A slot that is empty, ended or deleted is left as
// it is, giving 0.
kq_core::Seconds stop(std::optional<kq_core::entry::TimeEntry>& slot, kq_core::Instant server_time,
                      kq_core::Instant now);

// The key of the first tracked ticket whose `running` entry (ended or not) has this id. The nil
// id, which every optimistic entry carries, finds none.
std::optional<kq_core::ids::TicketKey> running_ticket(
    std::span<const kq_core::ticket::TrackedView> tracked, const kq_core::entry::EntryId& id);

}  // namespace kq_gnome_wasm::optimistic
