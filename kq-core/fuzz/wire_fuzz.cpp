// Reads arbitrary bytes as a list of time entries. Beyond not crashing: a failure carries a
// position inside the input, and whatever reads is written back to a document that reads as the
// same value.
#include <kq_core/entry.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using Entries = std::vector<kq_core::entry::TimeEntry>;
  const auto read = kq_core::wire::decode<Entries>(input);
  if (!read.ok()) {
    if (read.error().line == 0 || read.error().column > size) std::abort();
    return 0;
  }
  const auto again = kq_core::wire::decode<Entries>(kq_core::wire::encode(*read));
  if (!again.ok() || !(*again == *read)) std::abort();
  return 0;
}
