// kq-i18n: every text a user reads, in English or German.
//
// `Lang` names the UI language and carries the lookups: `lookup` finds a message of the
// compiled-in Fluent catalogues by id (the id's prefix picks the catalogue area), with named
// arguments, falling back to English and, failing that, to the id itself with a WARN
// "missing translation". A few ready-made texts that several callers share sit beside it: a
// date, the texts of failed HTTP exchanges and of booking-text errors.
//
//   Lang lang = Lang::from_tag("de-AT").value_or(Lang::En);
//   lang.lookup("client-op-failed", Args().set("operation", op).set("message", text));
//
// Every call is pure apart from building a catalogue area on its first use; any thread may call.
#pragma once

#include <kq_core/civil_date.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kq_core::booking {
struct BookingError;
}

namespace kq_core::client::device_login {
struct LoginFailure;
}

namespace kq_i18n::translate {
class Args;
}

namespace kq_i18n::lang {

class Lang {
 public:
  enum Value : uint8_t { En, De };

  constexpr Lang(Value value) : value_(value) {}       // NOLINT: Lang::De converts implicitly
  constexpr operator Value() const { return value_; }  // NOLINT: usable in switch and ==

  // "en" or "de", the display form, the bundles' language and the request-language header.
  std::string_view tag() const { return value_ == De ? "de" : "en"; }

  // A language tag such as "de-AT", "de_CH.UTF-8" or "EN@euro": the part before the first "-",
  // ".", "_" or "@", trimmed and lower-cased, if it names English or German.
  static std::optional<Lang> from_tag(std::string_view tag);

  // The message or attribute ("id.attribute") text; the id itself when it exists in neither
  // this language nor English (logged as "missing translation").
  std::string lookup(std::string_view id) const;
  std::string lookup(std::string_view id, const translate::Args& args) const;

  // "26.12.2026" in German, "2026-12-26" in English.
  std::string date(const kq_core::CivilDate& date) const;

  // "client-net-network-error" with the detail.
  std::string network_error(std::string_view detail) const;
  // "client-net-unexpected-response" with the detail, naming the service.
  std::string unexpected_response(std::string_view detail) const;

  // A failed device-login request: no answer (status 0) is a network error, a 2xx answer that did
  // not read an unexpected response, any other status the service's answer with its message.
  std::string login_failure(const kq_core::client::device_login::LoginFailure& failure) const;

  std::string booking_error(const kq_core::booking::BookingError& error) const;

 private:
  Value value_;
};

std::ostream& operator<<(std::ostream& out, Lang lang);

}  // namespace kq_i18n::lang

namespace kq_i18n {
using lang::Lang;
}
