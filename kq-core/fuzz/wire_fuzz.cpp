// Reads arbitrary bytes as a list of time entries, and as each of the service's larger documents.
// Beyond not crashing: a failure carries a position inside the input, and whatever reads is
// written back to a document that reads as the same value.
#include <kq_core/activity.h>
#include <kq_core/entry.h>
#include <kq_core/proto.h>
#include <kq_core/proto/device_auth.h>
#include <kq_core/proto/events.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

template <class T>
void check(std::string_view input) {
  const auto read = kq_core::wire::decode<T>(input);
  if (!read.ok()) {
    if (read.error().line == 0 || read.error().column > input.size()) std::abort();
    return;
  }
  const auto again = kq_core::wire::decode<T>(kq_core::wire::encode(*read));
  if (!again.ok() || !(*again == *read)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check<std::vector<kq_core::entry::TimeEntry>>(input);
  check<kq_core::proto::StateView>(input);
  check<kq_core::activity::ActivityResponse>(input);
  check<kq_core::proto::device_auth::DeviceAuthPoll>(input);
  (void)kq_core::wire::decode<kq_core::proto::events::ServerEvent>(input);
  return 0;
}
