// The user's preferences as the service keeps them, and the window's colour scheme of the
// client's own settings file.
#pragma once

#include <kq_core/entry.h>
#include <kq_core/units.h>
#include <kq_core/wire.h>

#include <ostream>
#include <string_view>

namespace kq_core::settings {

struct UserPreferences {
  bool auto_stop_others = false;
  bool stop_tasks_with_working_time = true;
  bool remove_closed_tickets = true;
  Minutes minutes_per_day{480};  // what the unit "d" of a booking text stands for
  entry::SyncMeta meta;

  friend bool operator==(const UserPreferences&, const UserPreferences&) = default;
};

enum class Theme { Auto, Light, Dark };

// The case name: "Auto", "Light", "Dark".
std::string_view debug_name(Theme theme);
std::ostream& operator<<(std::ostream& out, Theme theme);

}  // namespace kq_core::settings

namespace kq_core::wire {

template <>
struct Wire<settings::UserPreferences> {
  using T = settings::UserPreferences;
  static constexpr std::string_view expected = "struct UserPreferences";
  static constexpr auto fields =
      std::tuple{defaulted("autoStopOthers", &T::auto_stop_others),
                 defaulted("stopTasksWithWorkingTime", &T::stop_tasks_with_working_time),
                 defaulted("removeClosedTickets", &T::remove_closed_tickets),
                 defaulted("minutesPerDay", &T::minutes_per_day), required("meta", &T::meta)};
};

template <>
struct Wire<settings::Theme> {
  using E = settings::Theme;
  static constexpr std::array values = {EnumValue<E>{"auto", E::Auto},
                                        EnumValue<E>{"light", E::Light},
                                        EnumValue<E>{"dark", E::Dark}};
};

}  // namespace kq_core::wire
