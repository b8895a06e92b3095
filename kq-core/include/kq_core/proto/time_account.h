// The week's working-time account as the service sums it up.
#pragma once

#include <kq_core/civil_date.h>
#include <kq_core/instant.h>
#include <kq_core/units.h>
#include <kq_core/wire.h>

#include <optional>
#include <string>
#include <vector>

namespace kq_core::proto::time_account {

// Open enumeration: any other text reads as Other.
enum class DayKind { Work, Holiday, Vacation, Sick, Weekend, Other };

struct TimeAccountDay {
  CivilDate date;
  Minutes expected_workminutes;
  // The same value that an unrecognised kind text reads as, so Other alone does not tell an unset
  // day from an unknown kind.
  DayKind kind = DayKind::Other;

  friend bool operator==(const TimeAccountDay&, const TimeAccountDay&) = default;
};

// Equality takes in as_of, so two accounts with identical figures but different as_of values
// compare unequal. Leave as_of out of the comparison when only the figures matter.
struct TimeAccountDto {
  std::string employee;
  CivilDate week_start;
  CivilDate week_end;
  CivilDate until;
  Minutes target_minutes_until_today;
  Minutes target_minutes_rest_of_week;
  // May be empty, since the key is listed as defaulted. Go by each day's own date rather than
  // assume seven entries or a fixed position.
  std::vector<TimeAccountDay> days;
  // An empty optional is not a balance of zero, so test it before using the count. The count is
  // signed: -90 is an hour and a half below zero.
  std::optional<Minutes> balance_minutes;
  std::optional<Minutes> target_minutes_before_week;
  std::optional<CivilDate> balance_from;
  Instant as_of;

  friend bool operator==(const TimeAccountDto&, const TimeAccountDto&) = default;
};

}  // namespace kq_core::proto::time_account

namespace kq_core::wire {

template <>
struct Wire<proto::time_account::DayKind> {
  using E = proto::time_account::DayKind;
  // Other has no text in this table. The text that led to it is not kept in the DayKind, so two
  // different unknown kinds compare equal.
  static constexpr std::array values = {
      EnumValue<E>{"work", E::Work}, EnumValue<E>{"holiday", E::Holiday},
      EnumValue<E>{"vacation", E::Vacation}, EnumValue<E>{"sick", E::Sick},
      EnumValue<E>{"weekend", E::Weekend}};
  static constexpr E catch_all = E::Other;
};

template <>
struct Wire<proto::time_account::TimeAccountDay> {
  using T = proto::time_account::TimeAccountDay;
  static constexpr std::string_view expected = "struct TimeAccountDay";
  // The service spells this one key with a lower-case m.
  static constexpr auto fields = std::tuple{
      required("date", &T::date), required("expectedWorkminutes", &T::expected_workminutes),
      required("kind", &T::kind)};
};

template <>
struct Wire<proto::time_account::TimeAccountDto> {
  using T = proto::time_account::TimeAccountDto;
  static constexpr std::string_view expected = "struct TimeAccountDto";
  // The three optional keys match the std::optional members and days falls back to an empty list;
  // the other keys are required.
  static constexpr auto fields =
      std::tuple{required("employee", &T::employee),
                 required("weekStart", &T::week_start),
                 required("weekEnd", &T::week_end),
                 required("until", &T::until),
                 required("targetMinutesUntilToday", &T::target_minutes_until_today),
                 required("targetMinutesRestOfWeek", &T::target_minutes_rest_of_week),
                 defaulted("days", &T::days),
                 optional("balanceMinutes", &T::balance_minutes),
                 optional("targetMinutesBeforeWeek", &T::target_minutes_before_week),
                 optional("balanceFrom", &T::balance_from),
                 required("asOf", &T::as_of)};
};

}  // namespace kq_core::wire
