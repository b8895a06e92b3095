/*
 * Turns a booking-text error into a message in this language by picking a catalogue id from its
 * kind, with the offending text as argument where the message quotes it.
 */
#include <kq_core/booking.h>
#include <kq_i18n/lang.h>
#include <kq_i18n/translate.h>

namespace kq_i18n::lang {

std::string Lang::booking_error(const kq_core::booking::BookingError& error) const {
  using Kind = kq_core::booking::BookingError::Kind;
  switch (error.kind) {
    case Kind::Empty:
      return lookup("core-booking-empty");
    case Kind::Unreadable:
      return lookup("core-booking-invalid-token", translate::Args().set("token", error.text));
    case Kind::InvalidDate:
      return lookup("core-booking-invalid-date", translate::Args().set("date", error.text));
    case Kind::Zero:
      return lookup("core-booking-zero");
  }
  // A kind outside the four cases reads as an empty booking.
  return lookup("core-booking-empty");
}

}  // namespace kq_i18n::lang
