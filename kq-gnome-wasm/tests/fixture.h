// The state documents of testing/fixtures, read once per call.
#pragma once

#include <kq_core/instant.h>
#include <kq_core/proto.h>
#include <kq_core/wire.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kq_gnome_wasm::testing {

// Binary mode hands the bytes to the decoder unchanged. A missing file throws, so the test fails
// with its name.
inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(KQ_FIXTURES_DIR) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Decodes afresh on each call, so a test may change its copy without affecting another.
inline kq_core::proto::StateView state(const std::string& name) {
  return kq_core::wire::decode<kq_core::proto::StateView>(read_fixture(name)).value();
}

inline kq_core::Instant at(const char* text) {
  return kq_core::Instant::parse(text).value();
}

// Negative seconds go back in time; the fraction of a second is kept.
inline kq_core::Instant plus(kq_core::Instant at, int64_t seconds) {
  return kq_core::Instant::from_unix(at.unix_seconds() + seconds, at.subsec_nanos());
}

}  // namespace kq_gnome_wasm::testing
