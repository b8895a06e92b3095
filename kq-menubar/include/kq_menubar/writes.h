// The optimistic-write protocol: how the timer and working-time writes, the poll loop and the
// start/stop commands of the window and the tray share the displayed state document. The
// service is the authority; a write only borrows the display until the service has spoken.
//
// 1. A write shows its effect at once. `Write` (its start) sets `writing`, advances `write_gen`,
//    keeps the document shown before and shows a copy of it with the toggle applied by the
//    optimistic rules. With no document shown, nothing is changed and the request still goes out.
// 2. A poll stores its document only when no write is in flight and `write_gen` is what it was
//    when the poll's request left (`judge_poll`). Otherwise the document is dropped: it may have
//    been read before the service took the write. A document dropped while the write is still in
//    flight advances `write_gen` by two, which tells the write at its end that it owes a poll;
//    one dropped after the write has ended (the counter moved on) makes the poll loop poll once
//    more at once. Either way a change the service announced meanwhile is fetched at the write's
//    end, not at the next regular poll. (So `write_gen` is odd exactly while a write is in
//    flight, and only grows.)
// 3. `Write::finish`: `writing` false, `write_gen` advanced once more. The service's answer is
//    shown when there is one. Without one (no client, or the request failed) the document shown
//    before the optimistic change comes back, unless something else replaced the optimistic copy
//    meanwhile (then that stays), and a poll is asked for. The write's failure notice is the
//    write's own (`Ctx::write_only`) and stays until dismissed or replaced.
// 4. A write owed a poll by rule 2 asks for it at its end, answered or not.
// 5. A repeated command is not sent: a start of a ticket that the shown document has running, a
//    stop of an entry that no tracked ticket of the shown document runs (also the nil id of an
//    optimistic entry), a working-time start while it runs, a stop while it is stopped. Each is
//    logged at DEBUG and does nothing else. With no document shown, the ticket stop does nothing
//    and the other three are sent. This is what keeps two clicks queued behind a busy dispatcher
//    from becoming two writes: the second is judged against the first one's outcome. Not so for
//    the tray's working-time row: its command (`TrayAction::ToggleWorkingTime`) names no
//    direction, which is taken from the shown document only when the command is carried out, so
//    it never repeats one. Two queued clicks on it are two writes: a start and then a stop (or
//    the reverse) when the first took effect, the same write twice when the first failed.
// 6. The window's start/stop buttons send nothing while a write is in flight (`accepts_clicks`):
//    the row they belong to may already be outdated by that write. The tray's rows always queue
//    their command; rule 5 judges it when it is carried out.
//
// Main thread only, like the signals it reads and writes. The dispatcher runs one action at a
// time, so at most one `Write` exists at any moment.
#pragma once

#include <kq_core/entry.h>
#include <kq_core/ids.h>
#include <kq_core/instant.h>
#include <kq_core/proto.h>
#include <kq_gnome_wasm/optimistic.h>
#include <kq_menubar/poll.h>
#include <kq_menubar/state.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kq_menubar::writes {

inline constexpr std::string_view kTarget = "kq_menubar::writes";

using kq_core::proto::StateView;
using kq_gnome_wasm::optimistic::Toggle;

// Rule 5: the toggle to write for a command, judged against the shown document; none, after a
// DEBUG line, when the command repeats what the document already shows.
std::optional<Toggle> start_ticket(const Shared& shared, const kq_core::ids::TicketKey& key);
std::optional<Toggle> stop_ticket(const Shared& shared, const kq_core::entry::EntryId& entry);
std::optional<Toggle> set_working_time(const Shared& shared, bool start);

// Whether the document has an open working-time entry that is not deleted.
bool working_time_runs(const std::optional<StateView>& state);

// Rule 6.
bool accepts_clicks(const Shared& shared);

// Rules 1, 3 and 4: one timer or working-time write, from its start (construction) to `finish`.
class Write {
 public:
  Write(Shared shared, const Toggle& toggle, kq_core::Instant now);

  // The write has ended with the service's document, or with none when it failed.
  void finish(std::optional<StateView> answer, const poll::Sender& poll);

 private:
  Shared shared_;
  std::optional<StateView> before_;      // shown when the write began
  std::optional<StateView> optimistic_;  // shown by the write; none when nothing was shown
  uint64_t begun_ = 0;                   // `write_gen` as the write set it
};

// Rule 2: what the poll loop does with a state document whose request left at `snapshot`
// (`write_gen` read then).
enum class Polled : uint8_t {
  Store,             // show it
  Drop,              // a write is in flight: it now owes a poll at its end
  DropAndPollAgain,  // a write ended meanwhile: poll once more at once
};
Polled judge_poll(const Shared& shared, uint64_t snapshot);

}  // namespace kq_menubar::writes
