/*
 * Decides whether a click needs a write, shows its expected result at once and keeps polls from
 * overwriting it. The start and stop functions compare the request with the shown state and return
 * no toggle when there is nothing to do. A Write marks shared.writing and shows the toggled state;
 * finish replaces that with the answer or takes it back. Both move shared.write_gen on, and
 * judge_poll compares it with a poll's snapshot to tell whether the poll's result is outdated.
 */
#include <kq_log/log.h>
#include <kq_menubar/writes.h>

#include <utility>

namespace kq_menubar::writes {

namespace {

bool ticket_runs(const StateView& state, const kq_core::ids::TicketKey& key) {
  for (const auto& ticket : state.tracked) {
    if (ticket.key == key) return ticket.running && ticket.running->is_running();
  }
  return false;
}

}  // namespace

// Without a known document the start is let through, as there is nothing to compare it with.
// stop_ticket returns nothing in that case, because it needs the document to find the ticket of
// the entry.
std::optional<Toggle> start_ticket(const Shared& shared, const kq_core::ids::TicketKey& key) {
  const auto& shown = shared.state.peek();
  if (shown && ticket_runs(*shown, key)) {
    KQ_LOG_DEBUG(kTarget, "start not sent: the ticket runs already",
                 kq_log::display("ticket", key.str()));
    return std::nullopt;
  }
  return Toggle::StartTicket{key};
}

std::optional<Toggle> stop_ticket(const Shared& shared, const kq_core::entry::EntryId& entry) {
  const auto& shown = shared.state.peek();
  std::optional<kq_core::ids::TicketKey> key;
  if (shown) key = kq_gnome_wasm::optimistic::running_ticket(shown->tracked, entry);
  // `running_ticket` also finds an entry that has ended; that one has nothing to stop either.
  if (!key || !ticket_runs(*shown, *key)) {
    KQ_LOG_DEBUG(kTarget, "stop not sent: no ticket runs the entry",
                 kq_log::display("entry", entry.value.to_string()));
    return std::nullopt;
  }
  return Toggle::StopTicket{std::move(*key)};
}

bool working_time_runs(const std::optional<StateView>& state) {
  return state && state->running_working_time && state->running_working_time->is_running();
}

std::optional<Toggle> set_working_time(const Shared& shared, bool start) {
  const auto& shown = shared.state.peek();
  if (shown && working_time_runs(shown) == start) {
    KQ_LOG_DEBUG(kTarget, start ? "working-time start not sent: it runs already"
                                : "working-time stop not sent: it does not run");
    return std::nullopt;
  }
  return start ? Toggle(Toggle::StartWorkingTime{}) : Toggle(Toggle::StopWorkingTime{});
}

bool accepts_clicks(const Shared& shared) {
  return !shared.writing.peek();
}

// begun_ remembers the generation this write set, so finish can tell whether it moved on
// meanwhile. With no document known, nothing is shown ahead of the answer.
Write::Write(Shared shared, const Toggle& toggle, kq_core::Instant now)
    : shared_(std::move(shared)) {
  shared_.writing.set(true);
  begun_ = shared_.write_gen.peek() + 1;  // unsigned: wraps
  shared_.write_gen.set(begun_);
  before_ = shared_.state.peek();
  if (before_) {
    optimistic_ = kq_gnome_wasm::optimistic::apply_toggle(*before_, toggle, now);
    shared_.state.set(optimistic_);
  }
}

void Write::finish(std::optional<StateView> answer, const poll::Sender& poll) {
  const bool owed = shared_.write_gen.peek() != begun_;  // a poll was dropped meanwhile
  shared_.writing.set(false);
  // Moves on once more, so a poll whose snapshot was taken during the write no longer matches
  // either.
  shared_.write_gen.set(shared_.write_gen.peek() + 1);
  if (answer) {
    shared_.state.set(std::move(answer));
    if (owed) poll.send(PollCmd::Now);
    return;
  }
  // Only the copy this write showed is taken back: a document that replaced it (a poll that
  // found the token rejected, say) is newer than the one the write started from.
  if (optimistic_ && shared_.state.peek() == optimistic_) shared_.state.set(std::move(before_));
  // A write without an answer leaves the real state unknown, so it asks for a poll in every case.
  poll.send(PollCmd::Now);
}

Polled judge_poll(const Shared& shared, uint64_t snapshot) {
  if (shared.writing.peek()) {
    // This is how finish learns of the dropped poll: a write that began at 8 finds 10, sees the
    // difference and sends a poll itself.
    shared.write_gen.set(shared.write_gen.peek() + 2);
    return Polled::Drop;
  }
  if (shared.write_gen.peek() != snapshot) return Polled::DropAndPollAgain;
  return Polled::Store;
}

}  // namespace kq_menubar::writes
