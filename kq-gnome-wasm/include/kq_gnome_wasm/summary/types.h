// The records of the panel summary: everything the menu-bar title, the native menu and the
// overview tab show of one state document, with numbers and ready-made texts. Plain values that
// own their texts and lists; copy and equality go field by field.
#pragma once

#include <kq_core/entry.h>
#include <kq_core/units.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kq_gnome_wasm::summary::types {

using kq_core::Minutes;
using kq_core::Seconds;

// The working-time line: today's and the week's working time, live.
struct WorkingTimeSummary {
  bool running = false;
  std::optional<Minutes> elapsed_minutes;
  std::optional<Seconds> elapsed_seconds;   // since the running entry's start
  std::optional<std::string> elapsed_text;  // H:MM:SS
  Minutes today_minutes;
  std::string today_text;
  Seconds today_seconds;
  std::string today_seconds_text;
  Minutes week_minutes;
  std::string week_text;
  std::optional<kq_core::entry::EntryId> running_entry;

  friend bool operator==(const WorkingTimeSummary&, const WorkingTimeSummary&) = default;
};

// The week's time account: worked against the target, balance, what is left and when it is done.
struct TimeAccountSummary {
  Minutes target_until_today;
  std::string target_until_today_text;
  Minutes week_worked;
  std::string week_worked_text;
  Minutes week_delta;
  std::string week_delta_text;  // signed
  Minutes target_rest_of_week;
  std::string target_rest_of_week_text;
  Minutes remaining_today;  // never negative
  std::string remaining_today_text;
  std::optional<Minutes> balance_minutes;           // as the service sent it
  std::optional<std::string> balance_minutes_text;  // signed
  Minutes balance;                                  // including this week
  std::string balance_text;                         // signed
  Minutes remaining_week;                           // never negative
  std::string remaining_week_text;
  std::optional<std::string> done_at;  // local "HH:MM" when today's remaining time is done

  friend bool operator==(const TimeAccountSummary&, const TimeAccountSummary&) = default;
};

// One tracked ticket.
struct TicketSummary {
  std::string key;
  std::string label;  // "#12" for an issue, "!12" for a merge request
  std::string short_ref;
  std::string project;
  std::string title;
  std::string web_url;
  bool closed = false;
  bool running = false;
  std::optional<kq_core::entry::EntryId> running_entry;
  std::optional<Minutes> elapsed_minutes;
  std::optional<Seconds> elapsed_seconds;
  std::optional<std::string> elapsed_text;
  Minutes today_minutes;
  std::string today_text;
  Minutes total_minutes;
  std::string total_text;
  std::optional<Minutes> estimate_minutes;
  std::optional<std::string> estimate_text;
  bool over_estimate = false;
  std::optional<Minutes> spent_minutes;
  std::vector<std::string> presence;

  friend bool operator==(const TicketSummary&, const TicketSummary&) = default;
};

// One open browser page that is not tracked.
struct OpenPageSummary {
  std::string key;
  std::string label;
  std::string short_ref;
  std::string title;
  std::string web_url;
  std::string device;
  bool closed = false;
  bool active = false;

  friend bool operator==(const OpenPageSummary&, const OpenPageSummary&) = default;
};

// The pieces of the menu-bar title.
struct PanelParts {
  std::optional<std::string> working;
  std::optional<std::string> ticket;
  bool idle = true;

  friend bool operator==(const PanelParts&, const PanelParts&) = default;
};

struct Summary {
  WorkingTimeSummary working;
  Minutes today_minutes;
  std::string today_text;
  Minutes yesterday_minutes;
  std::string yesterday_text;
  std::vector<TicketSummary> tickets;
  std::vector<OpenPageSummary> pages;
  size_t running_count = 0;
  std::optional<TimeAccountSummary> time_account;
  PanelParts panel;
  std::string title;
  bool loaded = false;
  bool stale = false;

  friend bool operator==(const Summary&, const Summary&) = default;
};

}  // namespace kq_gnome_wasm::summary::types
