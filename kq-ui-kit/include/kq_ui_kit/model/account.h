// View models of the time account: the account line the host fills, and the cells of its grid.
#pragma once

#include <kq_core/units.h>
#include <kq_i18n/lang.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kq_ui_kit::model::account {

struct AccountLine {
  // Positive: ahead of the target.
  kq_core::Minutes balance;
  // Minutes still to work today and this week; zero or less means the target is reached.
  kq_core::Minutes today_left;
  kq_core::Minutes week_left;
  // Preformatted local clock time at which today's target will be reached.
  std::optional<std::string> until;

  bool operator==(const AccountLine&) const = default;
};

// The colour of a cell's value.
enum class Tone : uint8_t { Neutral = 0, Positive = 1, Negative = 2 };

struct AccountCell {
  std::string label;
  std::string value;
  // Line under the value.
  std::optional<std::string> sub;
  // When present the value is a done mark and this text is its tooltip.
  std::optional<std::string> done;
  Tone tone = Tone::Neutral;

  bool operator==(const AccountCell&) const = default;
};

// The cell of a target: the party mark with `done_text` as tooltip once nothing is `left` (a
// given `sub` is then dropped), else "{duration} left" with `sub` under it.
AccountCell account_cells(std::string label, kq_core::Minutes left, std::string done_text,
                          std::optional<std::string> sub, kq_i18n::Lang lang);

}  // namespace kq_ui_kit::model::account
