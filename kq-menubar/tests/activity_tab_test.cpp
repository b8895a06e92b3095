// The activity tab: the feed fixture by local day in both languages, the detail texts and device
// names, keys that stay unique when a day or an entry comes back, and the links' action.
#include <gtest/gtest.h>
#include <kq_core/activity.h>
#include <kq_core/env.h>
#include <kq_core/uuid.h>
#include <kq_i18n/translate.h>
#include <kq_menubar/ui/activity.h>

#include <set>
#include <string>
#include <vector>

#include "tabs.h"

namespace kq_menubar::testing {
namespace {

using kq_core::Instant;
using kq_core::activity::ActivityEvent;
using kq_core::activity::ActivityKind;
using kq_core::activity::ActivityResponse;
using kq_core::activity::ActivityTarget;
using kq_i18n::Lang;
using kq_web::html::Event;

// Tests the activity tab at two levels. The first tests call build_days directly with a feed, an
// own device id, a zone, a clock reading and a language, and compare the plain rows it returns.
// The later ones mount the Activity component in a TabRig, set the shared activity signal, run the
// rig and inspect the rendered tree. The direct calls use this instant as now, which makes 19 June
// 2024 today at both offsets used, so the day labels depend on it.
const Instant kNow = Instant::parse("2024-06-19T10:15:30Z").value();
// Passed as the own device id for the fixture, where it turns a device into "this device"; another
// test puts it on an event but passes no own id.
const kq_core::Uuid kOwn = kq_core::Uuid::parse("9b2f1c44-7d1e-4a53-8c2e-0f5d6a7b8c9d").value();

ActivityResponse feed() {
  return fixture_of<ActivityResponse>("activity.json");
}

TEST(ActivityDays, TheFixtureByLocalDayInBothLanguages) {
  const kq_core::env::FixedTz utc(0);
  const auto en = ui::activity::build_days(feed(), kOwn, utc, kNow, Lang::En);
  // Asserted rather than expected, since the indexing below would run past the end of a shorter
  // list.
  ASSERT_EQ(en.size(), 2u);
  EXPECT_EQ(en[0].label, Lang(Lang::En).lookup("ui-activity-today"));
  EXPECT_EQ(en[1].label, Lang(Lang::En).lookup("ui-activity-yesterday"));
  ASSERT_EQ(en[0].rows.size(), 5u);
  const auto& started = en[0].rows[0];
  EXPECT_EQ(started.id, "5f0c6a2e-3b1d-4e8f-9a7c-2d4b6e8f0a1c-started");
  EXPECT_EQ(started.time, "9:40");
  EXPECT_EQ(started.kind, "started");
  EXPECT_EQ(started.target, "platform/billing!587 Use banker's rounding in the CSV exporter");
  EXPECT_EQ(started.detail, "Started \u00B7 this device") << started.detail;
  ASSERT_TRUE(started.ticket);
  EXPECT_EQ(started.ticket->url,
            "https://gitlab.example.com/platform/billing/-/merge_requests/587");
  // A running entry's stop is told with seconds, unlike the booking below, which uses the minutes
  // form 1:30.
  EXPECT_NE(en[0].rows[1].detail.find("0:45:00"), std::string::npos) << en[0].rows[1].detail;

  // Booked for an entry that began the day before, from another device; no title.
  const auto& booked = en[0].rows[2];
  EXPECT_EQ(booked.target, "acme/menubar#88");
  ASSERT_TRUE(booked.ticket);
  EXPECT_EQ(booked.ticket->title, "");
  EXPECT_EQ(booked.ticket->url, "https://github.com/acme/menubar/issues/88");
  const Lang lang = Lang::En;
  // The whole text is compared: the booking with the entry's own date, a middle dot, then the
  // device, whose kind is itself a translated word.
  EXPECT_EQ(
      booked.detail,
      lang.lookup("core-activity-booked-for",
                  kq_i18n::translate::Args().set("duration", "1:30").set("date", "2024-06-18")) +
          " \u00B7 " +
          lang.lookup("core-activity-via", kq_i18n::translate::Args()
                                               .set("kind", lang.lookup("core-device-browser"))
                                               .set("name", "Firefox on jane-laptop")));
  // A correction of the working time without a device: the minutes form, no device part; the
  // text carries the minus sign, so a duration sent as negative is not signed twice.
  EXPECT_EQ(en[0].rows[3].target, lang.lookup("core-activity-working-time"));
  EXPECT_EQ(
      en[0].rows[3].detail,
      lang.lookup("core-activity-corrected-for",
                  kq_i18n::translate::Args().set("duration", "0:30").set("date", "2024-06-18")));
  // The literal pins the sign as U+2212. The comparison above takes both sides from the same
  // message and would still pass if that message lost its minus.
  EXPECT_EQ(en[0].rows[3].detail, "Corrected \u22120:30 for 2024-06-18");
  EXPECT_EQ(en[1].rows[0].detail, lang.lookup("core-activity-deleted",
                                              kq_i18n::translate::Args().set("duration", "0:15")));

  const auto de = ui::activity::build_days(feed(), kOwn, utc, kNow, Lang::De);
  EXPECT_EQ(de[0].label, Lang(Lang::De).lookup("ui-activity-today"));
  // Only the date is searched for, in the form the German language object gives it, so the wording
  // around it is free to change.
  EXPECT_NE(
      de[0].rows[2].detail.find(Lang(Lang::De).date(*kq_core::CivilDate::from_ymd(2024, 6, 18))),
      std::string::npos)
      << de[0].rows[2].detail;
}

// Builds an event on the working time with no device or entry start set; tests add those. Any
// entry other than "e1" gets the second id, so two calls with the default share an entry.
ActivityEvent event(const char* at, ActivityKind kind, const char* entry = "e1") {
  ActivityEvent e;
  e.at = Instant::parse(at).value();
  e.kind = kind;
  e.target = ActivityTarget::WorkingTime{};
  e.entry =
      kq_core::Uuid::parse(std::string(entry) == "e1" ? "11111111-1111-4111-8111-111111111111"
                                                      : "22222222-2222-4222-8222-222222222222")
          .value();
  return e;
}

TEST(ActivityDays, LocalDaysDurationsAndDevices) {
  const kq_core::env::FixedTz plus_two(7200);
  // 22:30 UTC is 00:30 the next day at +02:00; its entry began the day before, local time.
  auto booked = event("2024-06-18T22:30:00Z", ActivityKind::Booked{kq_core::Seconds{3600}});
  // 20:00 UTC is 22:00 on the 18th at +02:00, while the booking falls on the 19th. In UTC both are
  // on the 18th, so comparing UTC dates would wrongly drop the date from the text.
  booked.entry_start = Instant::parse("2024-06-18T20:00:00Z").value();
  // 23:00 local time on the 18th, hence yesterday; 3725 s is 1 h 2 min 5 s, shown as 1:02:05.
  auto stopped = event("2024-06-18T21:00:00Z", ActivityKind::Stopped{kq_core::Seconds{3725}});
  stopped.device = kq_core::Uuid();  // the service itself
  auto corrected = event("2024-06-10T08:00:00Z", ActivityKind::Corrected{kq_core::Seconds{-30}});
  corrected.device = kOwn;  // without a state document: not "this device"
  ActivityResponse f{{booked, stopped, corrected}, {}};
  const Lang lang = Lang::En;
  const auto days = ui::activity::build_days(f, std::nullopt, plus_two, kNow, lang);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].label, lang.lookup("ui-activity-today"));
  EXPECT_EQ(days[0].rows[0].time, "0:30");
  EXPECT_NE(days[0].rows[0].detail.find(lang.date(*kq_core::CivilDate::from_ymd(2024, 6, 18))),
            std::string::npos)
      << days[0].rows[0].detail;
  EXPECT_EQ(days[1].label, lang.lookup("ui-activity-yesterday"));
  EXPECT_EQ(
      days[1].rows[0].detail,
      lang.lookup("core-activity-stopped", kq_i18n::translate::Args().set("duration", "1:02:05")) +
          " \u00B7 " + lang.lookup("core-activity-via-service"));
  // Nine days back is neither today nor yesterday, so the label is the date itself.
  EXPECT_EQ(days[2].label, lang.date(*kq_core::CivilDate::from_ymd(2024, 6, 10)));
  // -30 s is 0:00 in the minutes form; an id no device names gives no device part.
  EXPECT_EQ(
      days[2].rows[0].detail,
      lang.lookup("core-activity-corrected", kq_i18n::translate::Args().set("duration", "0:00")));
  // The same booking without the entry's start names no other day.
  booked.entry_start.reset();
  const auto plain =
      ui::activity::build_days(ActivityResponse{{booked}, {}}, std::nullopt, plus_two, kNow, lang);
  EXPECT_EQ(
      plain[0].rows[0].detail,
      lang.lookup("core-activity-booked", kq_i18n::translate::Args().set("duration", "1:00")));
}

TEST(ActivityDays, ADayThatComesBackAndARepeatedEntryKeepUniqueKeys) {
  const kq_core::env::FixedTz utc(0);
  // The local days run 19, 19, 18, 19. The first two events share both entry and kind, so an id
  // made of those alone, like the fixture's "-started" one, would repeat.
  ActivityResponse f{{event("2024-06-19T10:00:00Z", ActivityKind::Stopped{kq_core::Seconds{60}}),
                      event("2024-06-19T09:00:00Z", ActivityKind::Stopped{kq_core::Seconds{60}}),
                      event("2024-06-18T09:00:00Z", ActivityKind::Started{}, "e2"),
                      event("2024-06-19T08:00:00Z", ActivityKind::Started{})},
                     {}};
  const auto days = ui::activity::build_days(f, std::nullopt, utc, kNow, Lang::En);
  ASSERT_EQ(days.size(), 3u);  // only neighbours are merged
  // Two sections carry the same date, so the date alone can't serve as a section key.
  EXPECT_EQ(days[0].date, days[2].date);
  ASSERT_EQ(days[0].rows.size(), 2u);
  EXPECT_NE(days[0].rows[0].id, days[0].rows[1].id);

  // Rendered: every section and every row has a key of its own.
  TabRig rig;
  rig.mount(ui::activity::Activity);
  rig.shared.activity.set(state::ActivityFeed(f));
  rig.run();
  std::vector<const kq_web::html::Node*> nodes;
  find_tags(rig.tree(), "section", nodes);
  find_tags(rig.tree(), "li", nodes);
  // Sections and rows go into one set, so a section's key must differ from the rows' keys as well.
  std::set<std::string> keys;
  for (const auto* n : nodes) keys.insert(n->key());
  // Three days with two, one and one rows. Without this count, an empty rendering would pass the
  // uniqueness check with zero keys and zero nodes.
  EXPECT_EQ(nodes.size(), 3u + 4u);
  EXPECT_EQ(keys.size(), nodes.size());  // no key repeats
}

TEST(ActivityTab, NotLoadedFailedAndLoadedWithLinksThatOpenThroughTheQueue) {
  for (const Lang lang : {Lang::En, Lang::De}) {
    TabRig rig(lang);
    rig.mount(ui::activity::Activity);
    EXPECT_TRUE(rig.shows(lang.lookup("client-connecting"))) << rig.markup();

    // The error text contains markup, so the checks below show that it reaches the page escaped
    // and never as a tag.
    rig.shared.activity.set(state::ActivityFeed(kq_core::Err(std::string("<b>down</b>"))));
    rig.run();
    EXPECT_TRUE(rig.shows("id=\"kq-activity-unavailable\"")) << rig.markup();
    EXPECT_TRUE(rig.shows("&lt;b&gt;down&lt;/b&gt;")) << rig.markup();
    EXPECT_FALSE(rig.shows("<b>"));

    rig.shared.activity.set(state::ActivityFeed(feed()));
    // Besides the feed, the tab needs the state document to recognise the own device; without it
    // the "this device" text expected below would not appear.
    rig.load_state();
    // The angle brackets require the label to be an element's entire text, not a word inside a
    // longer one.
    EXPECT_TRUE(rig.shows(">" + lang.lookup("ui-activity-today") + "<")) << rig.markup();
    EXPECT_TRUE(rig.shows(lang.lookup("core-activity-this-device")));
    rig.click(rig.handler("kq-activity-forge", Event::Click));
    // The full list is compared, so the click must queue exactly one action, carrying the merge
    // request's URL.
    EXPECT_EQ(rig.sent(), std::vector<Action>{Action::OpenUrl{
                              "https://gitlab.example.com/platform/billing/-/merge_requests/587"}});
  }
}

}  // namespace
}  // namespace kq_menubar::testing
