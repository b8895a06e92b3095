// The catalogue lookup behind `Lang::lookup`: the argument set, the catalogue areas and their
// lazily built loaders.
//
// Message ids are kebab-case with an area prefix; each area is a separate set of Fluent resources
// with one bundle per language, built on its first lookup and kept until the process ends:
//
//   prefix            area module    resources per language, in the order they are added
//   core-, lang-      core_area      core.ftl
//   client-           client_area    client.ftl, client-shared.ftl
//   ui-               ui_area        ui.ftl
//   menu-             menubar_area   menubar.ftl
//   gnome-            gnome_area     gnome.ftl, gnome-update.ftl
#pragma once

#include <kq_core/result.h>
#include <kq_i18n/fluent.h>
#include <kq_i18n/lang.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace kq_i18n::translate {

// The language identifiers of the bundles.
inline constexpr std::string_view EN = "en";
inline constexpr std::string_view DE = "de";

// The named arguments of one lookup. Durations, dates, versions, details and names are passed as
// finished text; only HTTP statuses and numbers of seconds are numbers. Setting a name again
// replaces its value.
class Args {
 public:
  Args& set(std::string_view name, std::string_view value);
  Args& set(std::string_view name, uint64_t value);

  const fluent::ArgMap& values() const { return values_; }

 private:
  fluent::ArgMap values_;
};

// One area, built: a bundle per language holding the area's resources in catalogue order.
struct Area {
  fluent::Bundle en{std::string(EN)};
  fluent::Bundle de{std::string(DE)};

  const fluent::Bundle& bundle(Lang lang) const { return lang == Lang::De ? de : en; }
};

// The area's resource texts per language, in the order they are added.
struct AreaSources {
  std::span<const std::string_view> en;
  std::span<const std::string_view> de;
};

// Parses and adds every resource; the first parse error or duplicate id as a text.
kq_core::Result<Area, std::string> build_area(AreaSources sources);

// Builds its area once, on the first `get`, from the embedded resources named at construction;
// a second thread asking meanwhile waits for the first. A resource that is missing, does not
// parse or repeats an id is a programming error that ends the program here.
class AreaLoader {
 public:
  constexpr AreaLoader(std::string_view name, std::span<const std::string_view> files)
      : name_(name), files_(files) {}
  AreaLoader(const AreaLoader&) = delete;
  AreaLoader& operator=(const AreaLoader&) = delete;

  const Area& get() const;
  // Whether the area has been built (for tests: areas nobody asks for stay unbuilt).
  bool built() const { return area_.load(std::memory_order_acquire) != nullptr; }

  std::string_view name() const { return name_; }
  std::span<const std::string_view> files() const { return files_; }

 private:
  std::string_view name_;
  std::span<const std::string_view> files_;
  mutable std::once_flag once_;
  mutable std::atomic<const Area*> area_{nullptr};
};

// The lookup over one area: the message or "message.attribute" in `lang`, else in English, else
// the id itself with a WARN "missing translation". A null area is a miss.
std::string lookup(const Area* area, Lang lang, std::string_view id, const fluent::ArgMap* args);

// The loader serving an id, by the text before its first "-"; null for no or an unknown prefix.
const AreaLoader* area_for(std::string_view id);

// Every area's loader, in the order core, client, ui, menubar, gnome.
std::span<const AreaLoader* const> all_areas();

}  // namespace kq_i18n::translate

namespace kq_i18n {
using translate::Args;
}
