// The status item against a fake StatusNotifierWatcher and a fake panel host on the private
// session bus the test binary runs under.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <kq_log/capture.h>
#include <kq_platform/status_item_linux.h>
#include <kq_platform/tray_icon.h>
#include <kq_platform_testing/sni_bus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kq_platform::status_item_linux {
namespace {

using namespace std::chrono_literals;
using status_item::Enabled;
using status_item::Icon;
using status_item::IconKind;
using status_item::MenuLabel;
using status_item::MenuRow;
using status_item::MenuSeparator;
using status_item::Rect;
using namespace sni_bus;

// Gives each test its own temporary folder and builds items whose handlers write into chosen_ and
// clicks_. The handlers hold a pointer to the fixture, so an item must not outlive it; the tests
// keep theirs as locals. Bus traffic moves only while the main loop is iterated, which is why most
// expectations follow an iterate_until or a call made by the host.
class StatusItemLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("kq-tray-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    // Only the path is set here, the folder is not made: the item has to create it when it first
    // writes a symbolic icon.
    icon_folder_ = std::string(dir) + "/icons";
    temp_dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    // The removal is recursive because a template icon leaves files in nested folders below
    // icon_folder_.
    const std::string command = "rm -rf '" + temp_dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // Returns null after recording a failure if the item cannot be created. The item is handed a
  // bare pointer to the clock, so a test with its own clock declares it before the item, to have
  // it destroyed after.
  std::unique_ptr<LinuxStatusItem> make_item(
      kq_runtime::clock::Clock* clock = &kq_runtime::clock::real_clock()) {
    auto item = LinuxStatusItem::create(
        {"app.example.tray", std::string(tray_icon::symbolic_svg()), icon_folder_, clock});
    EXPECT_TRUE(item.ok());
    if (!item.ok()) return nullptr;
    auto result = std::move(item).value();
    result->set_handlers({[this](std::string_view id) { chosen_.emplace_back(id); },
                          [this](Rect rect) { clicks_.push_back(rect); }});
    return result;
  }

  // An item registered with `watcher`.
  std::unique_ptr<LinuxStatusItem> make_registered_item(FakeWatcher& watcher) {
    auto item = make_item();
    const std::string name = item->bus_name();
    // Registration is asynchronous, so the loop runs until the watcher has this item's own bus
    // name. Looking for the name, not just for a filled list, keeps the helper right when another
    // item has registered before.
    EXPECT_TRUE(iterate_until([&] {
      return std::find(watcher.registrations.begin(), watcher.registrations.end(), name) !=
             watcher.registrations.end();
    }));
    return item;
  }

  std::string temp_dir_;
  std::string icon_folder_;
  std::vector<std::string> chosen_;
  std::vector<Rect> clicks_;
};

// Counts events that are both at warning level and have exactly this message; each comparison adds
// 0 or 1. A message that merely contains the text does not count.
size_t warnings(const kq_log::Capture& capture, std::string_view message) {
  size_t n = 0;
  for (const auto& event : capture.events()) {
    n += event.level == kq_log::Level::Warn && event.message == message;
  }
  return n;
}

constexpr std::string_view kNoWatcher = "no status notifier watcher: the tray icon is not shown";

TEST_F(StatusItemLinux, WithoutAWatcherWarnsOnceAndRegistersWhenOneAppears) {
  kq_log::Capture capture;
  auto item = make_item();
  ASSERT_TRUE(item);
  EXPECT_TRUE(iterate_until([&] { return warnings(capture, kNoWatcher) > 0; }));
  // The first warning has already arrived; the extra 200 ms give a repeated one time to show up
  // before the count is checked.
  iterate_for(200ms);
  EXPECT_EQ(warnings(capture, kNoWatcher), 1u);
  EXPECT_TRUE(item->bus_name().starts_with("org.kde.StatusNotifierItem-"));

  {
    // The inner scope ends this watcher's life, which plays the panel going away. The item must
    // then warn a second time, so the count waited for below is 2.
    FakeWatcher watcher;
    EXPECT_TRUE(iterate_until([&] { return !watcher.registrations.empty(); }));
    EXPECT_EQ(watcher.registrations, std::vector<std::string>{item->bus_name()});
  }
  // The panel restarts: the item notices, and registers with the new watcher.
  EXPECT_TRUE(iterate_until([&] { return warnings(capture, kNoWatcher) == 2; }));
  FakeWatcher restarted;
  EXPECT_TRUE(iterate_until([&] { return !restarted.registrations.empty(); }));
  EXPECT_EQ(restarted.registrations, std::vector<std::string>{item->bus_name()});
  // Leaves time for a duplicate registration to arrive, since the wait above ends at the first
  // one.
  iterate_for(100ms);
  EXPECT_EQ(restarted.registrations.size(), 1u);
  EXPECT_EQ(warnings(capture, "cannot register the tray icon"), 0u);
}

TEST_F(StatusItemLinux, RegistersAtOnceWithARunningWatcher) {
  FakeWatcher watcher;
  kq_log::Capture capture;
  auto item = make_registered_item(watcher);
  EXPECT_EQ(watcher.registrations.size(), 1u);
  // The watcher was there before the item was made, so the warning about a missing one must not
  // appear even briefly.
  EXPECT_EQ(warnings(capture, kNoWatcher), 0u);
}

// A manual clock that counts how often the item reads it: one read is one quiet check done.
class CheckedClock final : public kq_runtime::clock::Clock {
 public:
  kq_runtime::clock::SteadyTime steady_now() const override {
    // Only reads of the steady clock count, as quiet time is measured with it; system_now leaves
    // the counter alone.
    reads_.fetch_add(1);
    return manual_.steady_now();
  }
  kq_runtime::clock::SystemTime system_now() const override { return manual_.system_now(); }
  void advance(std::chrono::milliseconds by) { manual_.advance(by); }
  size_t reads() const { return reads_.load(); }

 private:
  kq_runtime::clock::ManualClock manual_;
  // Mutable because steady_now is const in the Clock interface and still has to count.
  mutable std::atomic<size_t> reads_{0};
};

// Whoever waits for the tray (the launch, before it makes the slow web view) hears once, both
// when a watcher takes the item and when none runs; and not while a panel is still reading the
// new item.
TEST_F(StatusItemLinux, SettlesOnceRegisteredAndNoLongerRead) {
  // Both outcomes must settle, so a missing watcher cannot keep the waiting caller waiting for
  // good. Everything is made anew in each pass, and the watcher is declared before the item so
  // that it outlives it.
  for (const bool with_watcher : {true, false}) {
    SCOPED_TRACE(with_watcher ? "with a watcher" : "without a watcher");
    std::optional<FakeWatcher> watcher;
    if (with_watcher) watcher.emplace();
    kq_log::Capture capture;
    CheckedClock clock;
    auto item = make_item(&clock);
    ASSERT_TRUE(item);
    int settled = 0;
    item->when_settled([&] { ++settled; });
    // Iterates until the item has checked once more, at the clock's present time (or settled).
    const auto check = [&] {
      // Taking the count first means that only a clock read made after this point ends the wait.
      // The settled test ends it too, so an item that settles too early fails the expectation
      // after the check instead of running into the timeout here.
      const size_t before = clock.reads();
      ASSERT_TRUE(iterate_until([&] { return clock.reads() > before || settled > 0; }));
    };

    if (with_watcher) {
      ASSERT_TRUE(iterate_until([&] { return capture.contains("tray icon registered"); }));
      // A panel reads the item again and again, each read 60 ms after the one before: the
      // quiet period never passes.
      FakeHost host;
      for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(host.string_property(item->bus_name(), "Title"), "");
        // The clock stands still unless the test moves it. This check lets the item look at the
        // time of the panel's read before 60 ms are added; the one after the advance lets it find
        // those 60 ms too short.
        check();
        clock.advance(60ms);
        check();
        ASSERT_EQ(settled, 0) << "read " << i;
      }
      // The loop's last advance already put 60 ms between the last read and now, so 39 more make
      // 99, one short of the 100 at which the item settles. Without a watcher there was no read
      // and no advance, so that branch adds the whole 99.
      clock.advance(39ms);
    } else {
      EXPECT_TRUE(iterate_until([&] { return warnings(capture, kNoWatcher) > 0; }));
      check();
      clock.advance(99ms);
    }
    // 99 ms after the last read, or after the outcome of the registration.
    check();
    EXPECT_EQ(settled, 0);
    clock.advance(1ms);
    EXPECT_TRUE(iterate_until([&] { return settled > 0; }));
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(warnings(capture, kNoWatcher), with_watcher ? 0u : 1u);

    // A callback handed over after the item has settled must still be called, or a late caller
    // would wait forever. The earlier callback stays at one call.
    bool late = false;
    item->when_settled([&] { late = true; });
    clock.advance(100ms);
    EXPECT_TRUE(iterate_until([&] { return late; }));
    EXPECT_EQ(settled, 1);
  }
}

TEST_F(StatusItemLinux, PropertiesDescribeAnItemThatIsNotAMenu) {
  FakeWatcher watcher;
  FakeHost host;
  auto item = make_registered_item(watcher);
  item->set_title("1:23 · ABC-1");
  item->set_tooltip("Hourvane: 1:23");
  const std::string name = item->bus_name();

  std::string error;
  Variant all = host.call(name, std::string(kItemPath).c_str(), "org.freedesktop.DBus.Properties",
                          "GetAll", g_variant_new("(s)", kItemInterface), &error);
  ASSERT_TRUE(all) << error;
  GVariant* properties = nullptr;
  g_variant_get(all.v, "(@a{sv})", &properties);
  // The @ in the format hands out a reference that the caller owns, so it is passed on to holder.
  // The strings looked up below point into this variant and stay valid only as long as it lives.
  Variant holder(properties);
  const std::map<std::string, std::string> strings = {
      {"Category", "ApplicationStatus"},
      {"Id", "app.example.tray"},
      {"Status", "Active"},
      {"Title", "1:23 · ABC-1"},
      {"XAyatanaLabel", "1:23 · ABC-1"},
      {"Menu", std::string(kMenuPath)},
  };
  for (const auto& [key, expected] : strings) {
    const gchar* value = nullptr;
    // Menu is an object path and not a string. A lookup with the wrong type finds nothing, so each
    // key is tried as a string first and as a path second.
    ASSERT_TRUE(g_variant_lookup(properties, key.c_str(), "&s", &value) ||
                g_variant_lookup(properties, key.c_str(), "&o", &value))
        << key;
    EXPECT_EQ(value, expected) << key;
  }
  // Starts as TRUE, the value the test does not want, so that FALSE can only come from the reply.
  // With FALSE a host sends a left click as Activate instead of opening the menu.
  gboolean is_menu = TRUE;
  ASSERT_TRUE(g_variant_lookup(properties, "ItemIsMenu", "b", &is_menu));
  EXPECT_FALSE(is_menu);

  Variant tooltip = host.property(name, "ToolTip");
  ASSERT_TRUE(tooltip);
  const gchar* tooltip_title = nullptr;
  const gchar* tooltip_body = nullptr;
  // The tuple holds an icon name, pixmaps, a title and a body; the two null pointers skip the
  // first two. The whole tooltip text travels as the title and the body stays empty.
  g_variant_get(tooltip.v, "(&sa(iiay)&s&s)", nullptr, nullptr, &tooltip_title, &tooltip_body);
  EXPECT_STREQ(tooltip_title, "Hourvane: 1:23");
  EXPECT_STREQ(tooltip_body, "");
}

TEST_F(StatusItemLinux, IconPixmapIsArgbInNetworkOrder) {
  FakeWatcher watcher;
  FakeHost host;
  auto item = make_registered_item(watcher);
  const std::string name = item->bus_name();
  // Each byte has its own value, so a wrong channel order shows at once: the pixel 1, 2, 3, 4 in
  // RGBA must come out as 4, 1, 2, 3, with alpha moved to the front.
  item->set_icon(Icon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}, IconKind::Plain);

  Variant pixmaps = host.property(name, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.v), 1u);
  GVariant* image = g_variant_get_child_value(pixmaps.v, 0);
  Variant image_holder(image);
  gint32 width = 0;
  gint32 height = 0;
  GVariant* bytes = nullptr;
  g_variant_get(image, "(ii@ay)", &width, &height, &bytes);
  Variant bytes_holder(bytes);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  gsize size = 0;
  const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  EXPECT_EQ(std::vector<uint8_t>(data, data + size),
            (std::vector<uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
  // A plain icon is the pixmap alone.
  EXPECT_EQ(host.string_property(name, "IconName"), "");

  // An image whose pixel count does not match its size is refused; the old one stays.
  kq_log::Capture capture;
  // A 3 by 3 image needs 3 * 3 * 4 = 36 bytes and this one has 4. Accepting it would make a host
  // read past the pixels.
  item->set_icon(Icon{3, 3, {0, 0, 0, 0}}, IconKind::Plain);
  EXPECT_EQ(warnings(capture, "tray icon of a wrong size: ignored"), 1u);
  Variant unchanged = host.property(name, "IconPixmap");
  // The earlier reply is still held in pixmaps, so the whole value is compared, size included.
  EXPECT_TRUE(g_variant_equal(unchanged.v, pixmaps.v));
}

TEST_F(StatusItemLinux, TemplateIconIsAlsoNamedAsASymbolicIcon) {
  FakeWatcher watcher;
  FakeHost host;
  auto item = make_registered_item(watcher);
  const std::string name = item->bus_name();
  auto icon = tray_icon::decode_png(tray_icon::png());
  ASSERT_TRUE(icon.ok());
  item->set_icon(*icon, IconKind::Template);

  const std::string icon_name = host.string_property(name, "IconName");
  EXPECT_EQ(icon_name, "app.example.tray-tray-symbolic");
  EXPECT_EQ(host.string_property(name, "IconThemePath"), icon_folder_);
  // The same SVG must lie both directly in the folder and in a hicolor tree below it, for hosts
  // that look straight into the theme path and for those that expect a theme's layout.
  for (const std::string& path : {icon_folder_ + "/" + icon_name + ".svg",
                                  icon_folder_ + "/hicolor/scalable/apps/" + icon_name + ".svg"}) {
    gchar* contents = nullptr;
    ASSERT_TRUE(g_file_get_contents(path.c_str(), &contents, nullptr, nullptr)) << path;
    EXPECT_EQ(std::string_view(contents), tray_icon::symbolic_svg());
    g_free(contents);
  }
  // The pixmap stays as the fallback for hosts without the theme, or that prefer pixmaps. There
  // the black glyph gets a light rim so that it shows on a dark panel too.
  Variant pixmaps = host.property(name, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.v), 1u);
  GVariant* image = g_variant_get_child_value(pixmaps.v, 0);
  Variant image_holder(image);
  gint32 width = 0;
  gint32 height = 0;
  GVariant* bytes = nullptr;
  g_variant_get(image, "(ii@ay)", &width, &height, &bytes);
  Variant bytes_holder(bytes);
  ASSERT_EQ(width, 64);
  ASSERT_EQ(height, 64);
  gsize size = 0;
  const auto* argb = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  // The loop below indexes the source with the same offsets, so both buffers must have the same
  // length, here 64 * 64 * 4 = 16384 bytes.
  ASSERT_EQ(size, icon->rgba.size());
  size_t rim = 0;
  for (size_t i = 0; i < size; i += 4) {
    // Alpha is the fourth byte of a source pixel but the first of a sent one, hence i + 3 here and
    // i below.
    const uint8_t source_alpha = icon->rgba[i + 3];
    if (source_alpha == 255) {
      EXPECT_EQ(argb[i], 255);
      // The bitwise or of the three colours is zero only if each of them is, so this one test
      // shows that the glyph stays black.
      EXPECT_EQ(argb[i + 1] | argb[i + 2] | argb[i + 3], 0) << "glyph pixel " << i / 4;
    }
    // Counts pixels that were fully clear in the source and are now opaque with full red, which
    // the black glyph cannot supply: these are the rim.
    rim += source_alpha == 0 && argb[i] == 255 && argb[i + 1] == 255;
  }
  EXPECT_GT(rim, 200u);
  EXPECT_EQ(argb[0], 0) << "a corner far from the glyph stays clear";
}

TEST_F(StatusItemLinux, UnwritableIconFolderLeavesThePixmapAlone) {
  FakeWatcher watcher;
  FakeHost host;
  // A folder below a plain file cannot be made, not even by root.
  const std::string blocker = temp_dir_ + "/file";
  ASSERT_TRUE(g_file_set_contents(blocker.c_str(), "x", 1, nullptr));
  // Must be set before the item is made, because make_item passes the folder on when it creates
  // the item.
  icon_folder_ = blocker + "/icons";
  auto item = make_registered_item(watcher);
  const std::string name = item->bus_name();
  kq_log::Capture capture;
  item->set_icon(Icon{1, 1, {0, 0, 0, 255}}, IconKind::Template);
  EXPECT_EQ(warnings(capture, "cannot write the symbolic tray icon"), 1u);
  // Both properties stay empty after the failed write. A name without a file behind it would send
  // hosts looking for an icon that is not there, while an empty one leaves them the pixmap.
  EXPECT_EQ(host.string_property(name, "IconName"), "");
  EXPECT_EQ(host.string_property(name, "IconThemePath"), "");
  Variant pixmaps = host.property(name, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  EXPECT_EQ(g_variant_n_children(pixmaps.v), 1u);
}

TEST_F(StatusItemLinux, GtkHostPaintsTheSymbolicIconInItsTextColour) {
  // A dark panel has a light text colour: the icon, found as a GTK host finds it, takes it.
  FakeWatcher watcher;
  FakeHost host;
  auto item = make_registered_item(watcher);
  const std::string name = item->bus_name();
  auto icon = tray_icon::decode_png(tray_icon::png());
  ASSERT_TRUE(icon.ok());
  item->set_icon(*icon, IconKind::Template);

  GtkIconTheme* theme = gtk_icon_theme_new();
  gtk_icon_theme_append_search_path(theme, host.string_property(name, "IconThemePath").c_str());
  // The forced size keeps the icon at 64 pixels, whatever size the theme would offer, so the count
  // of solid pixels at the end has a fixed scale.
  GtkIconInfo* info = gtk_icon_theme_lookup_icon(
      theme, host.string_property(name, "IconName").c_str(), 64, GTK_ICON_LOOKUP_FORCE_SIZE);
  ASSERT_NE(info, nullptr);
  // 0.9 of 255 is about 229, well above the 200 asked of each channel below, while the glyph's own
  // black would be 0.
  const GdkRGBA light = {0.9, 0.9, 0.9, 1.0};
  GError* error = nullptr;
  GdkPixbuf* pixbuf =
      gtk_icon_info_load_symbolic(info, &light, nullptr, nullptr, nullptr, nullptr, &error);
  ASSERT_NE(pixbuf, nullptr) << (error != nullptr ? error->message : "");
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
  // Rows can be padded, so the step from one to the next is the stride and not the width times 4.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  size_t solid = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
      const guchar* p = pixels + y * stride + x * 4;
      if (p[3] < 255) continue;
      ++solid;
      EXPECT_GT(std::min({p[0], p[1], p[2]}), 200) << x << "," << y;
    }
  }
  // Guards the loop above, which would pass on an empty image because it skips each pixel that is
  // not fully opaque.
  EXPECT_GT(solid, 400u);
  g_object_unref(pixbuf);
  g_object_unref(info);
  g_object_unref(theme);
}

TEST_F(StatusItemLinux, ChangesAreAnnouncedWithTheirSignals) {
  FakeWatcher watcher;
  FakeHost host;
  auto item = make_registered_item(watcher);
  const std::string name = item->bus_name();

  item->set_title("0:42");
  EXPECT_TRUE(iterate_until([&] { return host.count("XAyatanaNewLabel") == 1; }));
  // Checked without another wait, so NewTitle has to arrive no later than the label signal waited
  // for above.
  EXPECT_EQ(host.count("NewTitle"), 1u);
  for (const Signal& s : host.signals) {
    if (s.member != "XAyatanaNewLabel") continue;
    const gchar* label = nullptr;
    const gchar* guide = nullptr;
    g_variant_get(s.parameters.v, "(&s&s)", &label, &guide);
    EXPECT_STREQ(label, "0:42");
    EXPECT_STREQ(guide, "");
  }
  EXPECT_EQ(host.string_property(name, "Title"), "0:42");

  item->set_tooltip("tip");
  EXPECT_TRUE(iterate_until([&] { return host.count("NewToolTip") == 1; }));
  item->set_icon(Icon{1, 1, {0, 0, 0, 255}}, IconKind::Plain);
  EXPECT_TRUE(iterate_until([&] { return host.count("NewIcon") == 1; }));
  // Still 1 from the set_title above: the tooltip and the icon announce themselves without
  // repeating the title's signal.
  EXPECT_EQ(host.count("NewTitle"), 1u);
}

TEST_F(StatusItemLinux, MenuLayoutCarriesLabelsAndEnabledFlags) {
  FakeWatcher watcher;
  FakeHost host;
  auto item = make_registered_item(watcher);
  const std::string name = item->bus_name();
  const std::vector<MenuRow> rows = {
      MenuLabel{"working-time", "Working time 1:02", Enabled::Yes},
      MenuSeparator{},
      MenuLabel{"", "No tracked tickets", Enabled::No},
      MenuLabel{"start:a|b|c|d|1", "fix_the_bug & more", Enabled::Yes},
  };
  // set_menu returns the rows it refused, so an empty result means that all four were taken.
  EXPECT_TRUE(item->set_menu(rows).empty());

  std::vector<LayoutRow> layout = host.wait_for_layout(name);
  ASSERT_EQ(layout.size(), 4u);
  EXPECT_EQ(layout[0].type, "standard");
  EXPECT_EQ(layout[0].label, "Working time 1:02");
  EXPECT_TRUE(layout[0].enabled);
  EXPECT_EQ(layout[1].type, "separator");
  EXPECT_EQ(layout[2].label, "No tracked tickets");
  EXPECT_FALSE(layout[2].enabled);
  // Underscores would be read as access-key markers; doubled they show as they are.
  EXPECT_EQ(layout[3].label, "fix__the__bug & more");
  EXPECT_TRUE(layout[3].enabled);

  // Retitling changes the one row in place: same items, same ids.
  item->set_row_label(0, "Working time 1:03");
  item->set_row_label(1, "ignored: a separator");
  item->set_row_label(9, "ignored: past the end");
  std::vector<LayoutRow> retitled = host.wait_for_layout(name);
  ASSERT_EQ(retitled.size(), 4u);
  EXPECT_EQ(retitled[0].label, "Working time 1:03");
  // Hosts send clicks by item id, so a row that got a new id with each retitling would lose the
  // click of a user who has the menu open.
  EXPECT_EQ(retitled[0].id, layout[0].id);
  EXPECT_EQ(retitled[1].type, "separator");
  EXPECT_EQ(retitled[1].label, "");
  EXPECT_EQ(retitled[3].label, layout[3].label);

  // A new menu replaces the old one whole.
  const std::vector<MenuRow> smaller = {MenuLabel{"quit", "Quit", Enabled::Yes}};
  EXPECT_TRUE(item->set_menu(smaller).empty());
  std::vector<LayoutRow> replaced = host.wait_for_layout(name);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].label, "Quit");
}

TEST_F(StatusItemLinux, ClickedEventReportsTheRowId) {
  FakeWatcher watcher;
  FakeHost host;
  auto item = make_registered_item(watcher);
  const std::string name = item->bus_name();
  const std::vector<MenuRow> rows = {
      MenuLabel{"stop:0f8fad5b-d9cb-469f-a165-70867728950e", "Stop", Enabled::Yes},
      MenuLabel{"", "Information", Enabled::No},
      MenuSeparator{},
      MenuLabel{"quit", "Quit", Enabled::Yes},
      MenuLabel{"", "Without an id", Enabled::Yes},
  };
  ASSERT_TRUE(item->set_menu(rows).empty());
  std::vector<LayoutRow> layout = host.wait_for_layout(name);
  ASSERT_EQ(layout.size(), 5u);

  // Clicks go by the id from the layout the host read, not by the row's index. Row 3 is chosen
  // before row 0, so an item that just reported rows in order would fail.
  host.click(name, layout[3].id);
  ASSERT_TRUE(iterate_until([&] { return chosen_.size() == 1; }));
  EXPECT_EQ(chosen_[0], "quit");
  host.click(name, layout[0].id);
  ASSERT_TRUE(iterate_until([&] { return chosen_.size() == 2; }));
  EXPECT_EQ(chosen_[1], "stop:0f8fad5b-d9cb-469f-a165-70867728950e");

  // A disabled row and a separator cannot be chosen, whatever a host sends. Events come in
  // order, so once the next row's choice is in, theirs would have been too.
  host.click(name, layout[1].id);
  host.click(name, layout[2].id);
  // A row without an id of its own reports one the layer made up.
  host.click(name, layout[4].id);
  ASSERT_TRUE(iterate_until([&] { return chosen_.size() > 2; }));
  // Exactly 3 is the point: two choices from before and the one from row 4. A choice from the
  // disabled row or the separator would add to the count.
  ASSERT_EQ(chosen_.size(), 3u);
  EXPECT_TRUE(chosen_[2].starts_with("item-")) << chosen_[2];
  // Choosing from the menu must not also be reported as a left click on the icon.
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(StatusItemLinux, HandlerMayReplaceTheMenuItWasChosenFrom) {
  FakeWatcher watcher;
  FakeHost host;
  auto item = make_registered_item(watcher);
  const std::string name = item->bus_name();
  const std::vector<MenuRow> first = {MenuLabel{"start:k", "Start", Enabled::Yes}};
  const std::vector<MenuRow> second = {MenuLabel{"stop:e", "Stop", Enabled::Yes},
                                       MenuLabel{"quit", "Quit", Enabled::Yes}};
  item->set_handlers({[&](std::string_view id) {
                        // The id is copied before the menu is replaced, since the view may point
                        // into the row that set_menu is about to drop.
                        chosen_.emplace_back(id);
                        (void)item->set_menu(second);
                      },
                      nullptr});
  ASSERT_TRUE(item->set_menu(first).empty());
  std::vector<LayoutRow> layout = host.wait_for_layout(name);
  ASSERT_EQ(layout.size(), 1u);
  host.click(name, layout[0].id);
  ASSERT_TRUE(iterate_until([&] { return chosen_.size() == 1; }));
  EXPECT_EQ(chosen_[0], "start:k");
  const std::vector<LayoutRow> replaced = host.wait_for_layout(name);
  ASSERT_EQ(replaced.size(), 2u);
  // The replaced row's id is stale now: a late event for it chooses nothing, which shows once
  // the event sent after it has come in.
  host.click(name, layout[0].id);
  // Rows of the new menu must not reuse the old row's id, or the stale click above would choose
  // one of them and show up between the two expected entries.
  host.click(name, replaced[1].id);
  ASSERT_TRUE(iterate_until([&] { return chosen_.size() > 1; }));
  EXPECT_EQ(chosen_, (std::vector<std::string>{"start:k", "quit"}));
}

TEST_F(StatusItemLinux, ADestroyedItemLeavesTheBusForItsSuccessor) {
  FakeWatcher watcher;
  FakeHost host;
  std::string old_name;
  {
    // Gone while its registration may still be on its way.
    auto item = make_item();
    // Copied while the item lives, to ask the bus about the name after it is gone.
    old_name = item->bus_name();
  }
  auto item = make_registered_item(watcher);
  // Both items come from one process, so the name has to differ per item; with a shared one the
  // new item could meet its predecessor still on the bus.
  EXPECT_NE(item->bus_name(), old_name);
  const std::vector<MenuRow> rows = {MenuLabel{"quit", "Quit", Enabled::Yes}};
  ASSERT_TRUE(item->set_menu(rows).empty());
  std::vector<LayoutRow> layout = host.wait_for_layout(item->bus_name());
  ASSERT_EQ(layout.size(), 1u);
  EXPECT_EQ(layout[0].label, "Quit");
  EXPECT_EQ(host.string_property(item->bus_name(), "Id"), "app.example.tray");

  bool released = false;
  // The name is given up asynchronously, so the bus is asked again on each turn of the loop until
  // it reports no owner.
  EXPECT_TRUE(iterate_until([&] {
    Variant reply =
        host.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "NameHasOwner", g_variant_new("(s)", old_name.c_str()));
    // Starts as TRUE so that a failed call counts as still owned and the loop asks again.
    gboolean owned = TRUE;
    if (reply) g_variant_get(reply.v, "(b)", &owned);
    return released = !owned;
  }));
  EXPECT_TRUE(released);
}

TEST_F(StatusItemLinux, ActivateIsALeftClickAtThatPoint) {
  FakeWatcher watcher;
  FakeHost host;
  auto item = make_registered_item(watcher);
  const std::string name = item->bus_name();
  const std::string path(kItemPath);

  std::string error;
  ASSERT_TRUE(host.call(name, path.c_str(), kItemInterface, "Activate",
                        g_variant_new("(ii)", 1000, 24), &error))
      << error;
  // No wait is needed: the click has been delivered by the time the host has its answer.
  ASSERT_EQ(clicks_.size(), 1u);
  // Activate carries only a point, so the rectangle has that origin and no size.
  EXPECT_EQ(clicks_[0], (Rect{1000, 24, 0, 0}));

  // A right click (the host opens the exported menu), a middle click and scrolling are no left
  // clicks and choose nothing.
  EXPECT_TRUE(
      host.call(name, path.c_str(), kItemInterface, "ContextMenu", g_variant_new("(ii)", 5, 6)));
  EXPECT_TRUE(host.call(name, path.c_str(), kItemInterface, "SecondaryActivate",
                        g_variant_new("(ii)", 5, 6)));
  EXPECT_TRUE(host.call(name, path.c_str(), kItemInterface, "Scroll",
                        g_variant_new("(is)", 1, "vertical")));
  // Each call is handled before it is answered.
  EXPECT_EQ(clicks_.size(), 1u);
  EXPECT_TRUE(chosen_.empty());
}

}  // namespace
}  // namespace kq_platform::status_item_linux
