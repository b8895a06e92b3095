// Booking texts come straight from the user's keyboard: any bytes must give a result or one of
// the four errors, without overflow or reads out of bounds. The first byte picks the day length,
// so the factor's extremes are searched too.
#include <kq_core/booking.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kq_core::booking;
  static constexpr int64_t kDayLengths[] = {480,
                                            450,
                                            0,
                                            -480,
                                            1,
                                            std::numeric_limits<int64_t>::max(),
                                            std::numeric_limits<int64_t>::min(),
                                            1'000'000'007};
  kq_core::Minutes day{480};
  if (size > 0) {
    day.count = kDayLengths[data[0] % std::size(kDayLengths)];
    ++data;
    --size;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto parsed = parse_booking(text, day, 2026);
  if (parsed.ok()) {
    if (parsed->minutes.count == 0) std::abort();
  } else {
    const BookingError& error = parsed.error();
    // The carried piece is always a piece of the input, so the preview can point at it.
    if (text.find(error.text) == std::string_view::npos) std::abort();
    if (error.display().empty()) std::abort();
  }
  (void)parse_token(text, day);
  (void)parse_date(text, 2026);
  return 0;
}
