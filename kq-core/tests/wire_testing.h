// Helpers shared by the record tests: the fixture documents and a one-word outcome of a read.
#pragma once

#include <kq_core/wire.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kq_core::testing {

// A document under testing/fixtures.
inline std::string fixture(const char* name) {
  std::ifstream in(std::string(KQ_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "(read)" when `doc` reads as a T, else the reader's message.
template <class T>
std::string outcome(const std::string& doc) {
  const auto r = wire::decode<T>(doc);
  return r.ok() ? "(read)" : r.error().message;
}

}  // namespace kq_core::testing
