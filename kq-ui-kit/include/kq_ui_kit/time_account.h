// The time account as a grid of three cells (id "kq-time-account"): the balance ("kq-ta-diff"),
// what is left today ("kq-ta-today", with "kq-ta-until") and this week ("kq-ta-week"); a reached
// target shows a party mark ("kq-ta-done") whose tooltip says so.
#pragma once

#include <kq_ui_kit/model/account.h>
#include <kq_web/html.h>

#include <string_view>

namespace kq_ui_kit::time_account {

struct AccountGridProps {
  model::account::AccountLine line;

  bool operator==(const AccountGridProps&) const = default;
};

kq_web::html::NodePtr AccountGrid(const AccountGridProps& props);

struct CellProps {
  // The value's hook class; static text.
  std::string_view hook;
  model::account::AccountCell cell;

  bool operator==(const CellProps&) const = default;
};

kq_web::html::NodePtr Cell(const CellProps& props);

}  // namespace kq_ui_kit::time_account
