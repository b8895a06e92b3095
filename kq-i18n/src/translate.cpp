/*
 * Resolves message ids to text. The part of an id before its first dash selects an area loader,
 * which on first use parses its embedded files into one bundle per language and keeps them until
 * the process ends. A lookup tries the requested language, then English, and at last logs a
 * warning and returns the id itself. A catalogue that cannot be built is treated differently: it
 * aborts the process when its area is first needed.
 */
#include <kq_i18n/resources.h>
#include <kq_i18n/translate.h>
#include <kq_i18n/translate/client_area.h>
#include <kq_i18n/translate/core_area.h>
#include <kq_i18n/translate/gnome_area.h>
#include <kq_i18n/translate/menubar_area.h>
#include <kq_i18n/translate/ui_area.h>
#include <kq_log/log.h>

#include <cstdlib>
#include <vector>

namespace kq_i18n::translate {

namespace {

constexpr std::string_view kTarget = "kq_i18n::translate";

// Stops at the first source that fails to parse or repeats a message id. Sources added before it
// stay in the bundle, but build_area then returns the error instead of the area. Error texts count
// sources from 1.
kq_core::Result<void, std::string> add_all(fluent::Bundle& bundle,
                                           std::span<const std::string_view> sources) {
  for (size_t i = 0; i < sources.size(); ++i) {
    auto resource = fluent::parse(sources[i]);
    if (!resource.ok()) {
      return kq_core::Err(bundle.language() + " resource " + std::to_string(i + 1) + ": " +
                          resource.error().display());
    }
    auto added = bundle.add_resource(std::move(resource).value());
    if (!added.ok()) {
      return kq_core::Err(bundle.language() + " resource " + std::to_string(i + 1) +
                          ": duplicate message id \"" + added.error() + "\"");
    }
  }
  return {};
}

// The text of the message (or "message.attribute") in one bundle, if it formats.
std::optional<std::string> try_bundle(const fluent::Bundle& bundle, std::string_view id,
                                      const fluent::ArgMap* args) {
  const size_t point = id.find('.');
  // The id "ui-book-note.placeholder" splits into message "ui-book-note" and attribute
  // "placeholder". Without a dot, point is npos and substr keeps the whole id.
  const fluent::Message* message = bundle.message(id.substr(0, point));
  if (message == nullptr) return std::nullopt;
  const fluent::Pattern* pattern = nullptr;
  if (point == std::string_view::npos) {
    // A message may carry attributes only. Then pattern stays null and the plain id counts as a
    // miss.
    if (message->value) pattern = &*message->value;
  } else {
    pattern = message->attribute(id.substr(point + 1));
  }
  if (pattern == nullptr) return std::nullopt;
  auto text = bundle.format(*pattern, args);
  // A formatting error also counts as a miss, so lookup can still try English.
  if (!text.ok()) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

std::string lookup(const Area* area, Lang lang, std::string_view id, const fluent::ArgMap* args) {
  // The area is null when the id has no dash or an unknown prefix; such an id goes straight to the
  // warning.
  if (area != nullptr) {
    if (auto text = try_bundle(area->bundle(lang), id, args)) return *std::move(text);
    if (lang != Lang::En) {
      if (auto text = try_bundle(area->en, id, args)) return *std::move(text);
    }
  }
  KQ_LOG_WARN(kTarget, "missing translation", kq_log::text("key", id),
              kq_log::text("lang", lang.tag()));
  return std::string(id);
}

Args& Args::set(std::string_view name, std::string_view value) {
  // Setting a name again replaces its earlier value.
  values_.insert_or_assign(std::string(name), fluent::Value(std::string(value)));
  return *this;
}

Args& Args::set(std::string_view name, uint64_t value) {
  // The value stays a number rather than becoming text, so a message can choose a plural form by
  // it.
  values_.insert_or_assign(std::string(name), fluent::Value(value));
  return *this;
}

kq_core::Result<Area, std::string> build_area(AreaSources sources) {
  Area area;
  KQ_TRY_VOID(add_all(area.de, sources.de));
  KQ_TRY_VOID(add_all(area.en, sources.en));
  return area;
}

const Area& AreaLoader::get() const {
  // The acquire load pairs with the release store below: a thread that sees the pointer also sees
  // the finished Area. Later calls return here without touching the once flag.
  if (const Area* area = area_.load(std::memory_order_acquire)) return *area;
  // Threads that arrive during the first build wait here. The store is done before call_once
  // returns, so the final load cannot be null.
  std::call_once(once_, [this] {
    // This lambda does not return, which is why the code after each call may read the optionals
    // and the result without another check.
    auto fatal = [this](std::string_view error) {
      KQ_LOG_ERROR(kTarget, "catalogue area does not build", kq_log::text("what", name_),
                   kq_log::display("error", error));
      std::abort();
    };
    std::vector<std::string_view> en;
    std::vector<std::string_view> de;
    for (std::string_view file : files_) {
      auto en_text = resources::find(EN, file);
      auto de_text = resources::find(DE, file);
      // A file has to exist in both languages; one missing translation file is enough to abort.
      if (!en_text || !de_text) fatal("no embedded resource " + std::string(file));
      en.push_back(*en_text);
      de.push_back(*de_text);
    }
    auto area = build_area({en, de});
    if (!area.ok()) fatal(area.error());
    // Lives until the process ends: lookups hand out references into it from any thread.
    area_.store(new Area(std::move(area).value()), std::memory_order_release);
  });
  return *area_.load(std::memory_order_acquire);
}

// Only the text before the first dash counts, so the rest of the id need not exist. "core-x" and
// "lang-name" lead to the same loader.
const AreaLoader* area_for(std::string_view id) {
  const size_t dash = id.find('-');
  if (dash == std::string_view::npos) return nullptr;
  const std::string_view prefix = id.substr(0, dash);
  if (prefix == "ui") return &ui_area::LOADER;
  if (prefix == "core" || prefix == "lang") return &core_area::LOADER;
  if (prefix == "menu") return &menubar_area::LOADER;
  if (prefix == "gnome") return &gnome_area::LOADER;
  if (prefix == "client") return &client_area::LOADER;
  return nullptr;
}

std::span<const AreaLoader* const> all_areas() {
  // Static storage keeps the returned span valid after the call.
  static constexpr const AreaLoader* kAreas[] = {&core_area::LOADER, &client_area::LOADER,
                                                 &ui_area::LOADER, &menubar_area::LOADER,
                                                 &gnome_area::LOADER};
  return kAreas;
}

}  // namespace kq_i18n::translate

namespace kq_i18n::lang {

namespace {

const translate::Area* area_of(std::string_view id) {
  const translate::AreaLoader* loader = translate::area_for(id);
  // The first lookup in an area pays for parsing it, since get() builds on demand.
  return loader == nullptr ? nullptr : &loader->get();
}

}  // namespace

std::string Lang::lookup(std::string_view id) const {
  return translate::lookup(area_of(id), *this, id, nullptr);
}

std::string Lang::lookup(std::string_view id, const translate::Args& args) const {
  return translate::lookup(area_of(id), *this, id, &args.values());
}

}  // namespace kq_i18n::lang
