// View models of the activity list: days, their entries and the tickets entries belong to.
#pragma once

#include <kq_core/civil_date.h>

#include <optional>
#include <string>
#include <vector>

namespace kq_ui_kit::model::activity {

struct ActivityTicket {
  std::string key;
  // Short reference: the link text.
  std::string reference;
  // Shown after the link; may be empty.
  std::string title;
  // The ticket's web address.
  std::string url;

  bool operator==(const ActivityTicket&) const = default;
};

struct ActivityRow {
  // Key of the entry's list item; should be unique within the list (a repeat still renders, with
  // its position in the key, and is reported in debug builds).
  std::string id;
  // Entry kind, rendered as "data-kind"; "started", "stopped" and "booked" have badge colours.
  std::string kind;
  // Badge glyph.
  std::string icon;
  // Preformatted local clock time.
  std::string time;
  // What the entry is about: tooltip of the target block, and its text when no link is drawn.
  std::string target;
  std::optional<ActivityTicket> ticket;
  std::string detail;

  bool operator==(const ActivityRow&) const = default;
};

struct ActivityDay {
  // Its ISO text is the key of the day's section. A day may come back as a later section (a feed
  // that is not in date order); that section's key carries its position.
  kq_core::CivilDate date;
  // Heading of the section.
  std::string label;
  std::vector<ActivityRow> rows;

  bool operator==(const ActivityDay&) const = default;
};

}  // namespace kq_ui_kit::model::activity
