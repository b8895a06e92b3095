// Class sets shared by the window's two forms (booking and settings): labels, fields and the
// primary button.
#pragma once

#include <string_view>

namespace kq_menubar::ui::form {

inline constexpr std::string_view kLabel = "text-xs text-slate-500 dark:text-slate-400";
inline constexpr std::string_view kField =
    "rounded border border-slate-300 bg-white px-2 py-1 text-sm text-slate-900 "
    "focus:border-blue-500 focus:outline-none dark:border-slate-600 dark:bg-slate-900 "
    "dark:text-slate-100";
inline constexpr std::string_view kPrimary =
    "inline-flex cursor-pointer items-center justify-center gap-1 rounded bg-blue-600 px-2 py-1 "
    "text-sm font-medium text-white hover:bg-blue-700 disabled:opacity-50";

}  // namespace kq_menubar::ui::form
