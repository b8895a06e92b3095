// The panel summary: one state document, the current instant and a zone turned into everything
// the menu-bar title, the native menu and the overview tab show. A pure function, recomputed once
// a second while the panel lives; it allocates only the texts and lists it returns.
#pragma once

#include <kq_core/env.h>
#include <kq_core/instant.h>
#include <kq_core/proto.h>
#include <kq_gnome_wasm/summary/live.h>
#include <kq_gnome_wasm/summary/parts.h>
#include <kq_gnome_wasm/summary/types.h>

namespace kq_gnome_wasm::summary {

using types::OpenPageSummary;
using types::PanelParts;
using types::Summary;
using types::TicketSummary;
using types::TimeAccountSummary;
using types::WorkingTimeSummary;

// The whole panel for `state` at `now`, with one fixed offset for every local-time question.
// Never fails.
Summary summarize(const kq_core::proto::StateView& state, kq_core::Instant now,
                  const kq_core::env::FixedTz& zone);

}  // namespace kq_gnome_wasm::summary
