// URL parser on arbitrary bytes: no crash, and a parsed URL's serialisation parses again to the
// same URL, with an origin that is itself a URL of that origin.
#include <kq_core/url.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto url = kq_core::url::parse(input);
  if (!url.ok()) return 0;
  const std::string href = url->href();
  const auto again = kq_core::url::parse(href);
  if (!again.ok() || again->href() != href) std::abort();
  const auto origin = kq_core::url::parse(url->origin());
  if (!origin.ok() || origin->origin() != url->origin()) std::abort();
  (void)kq_core::url::percent_encode_alphanumeric(input);
  return 0;
}
