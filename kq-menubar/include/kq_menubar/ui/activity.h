// The activity tab: the recent activity feed by local day, one line per event with its local
// time, a badge, the working time or the ticket (linked to its forge page through the action
// queue) and a detail line with the duration, the entry's own day when it differs, and the device.
//
// Main thread, inside a render under `App` (it reads `Shared` and the action queue's sender).
#pragma once

#include <kq_core/activity.h>
#include <kq_core/env.h>
#include <kq_core/instant.h>
#include <kq_core/uuid.h>
#include <kq_i18n/lang.h>
#include <kq_ui_kit/model/activity.h>
#include <kq_web/component.h>
#include <kq_web/html.h>

#include <optional>
#include <vector>

namespace kq_menubar::ui::activity {

// The sections of the feed, in the feed's order: a new section whenever the local day differs
// from the previous event's (so a day can come back as a later section). `now` fixes today and
// yesterday; `own_device` is this device's id, none without a state document. Row ids are
// unique within their section (a repeat carries its position).
std::vector<kq_ui_kit::model::activity::ActivityDay> build_days(
    const kq_core::activity::ActivityResponse& feed, const std::optional<kq_core::Uuid>& own_device,
    const kq_core::env::LocalTz& zone, kq_core::Instant now, kq_i18n::Lang lang);

// "client-connecting" before the first feed, the amber box "kq-activity-unavailable" when it
// failed, else the list. Today is taken from the executor clock's wall time at each render.
kq_web::html::NodePtr Activity(const kq_web::component::NoProps&);

}  // namespace kq_menubar::ui::activity
