// Reads one URL per line, hex-encoded UTF-8, and prints for each one line: "ok", the href and the
// origin separated by tabs; "other" and the scheme; or "invalid". The differential test feeds the
// same inputs to the reference implementation and compares.
#include <kq_core/url.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Output stays one line per input even if a component held a control or non-ASCII byte.
std::string printable(const std::string& s) {
  std::string out;
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x21 || b > 0x7E) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string input;
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
      const int hi = hex_digit(line[i]);
      const int lo = hex_digit(line[i + 1]);
      if (hi < 0 || lo < 0) {
        std::cerr << "bad hex line: " << line << "\n";
        return 2;
      }
      input += static_cast<char>(hi * 16 + lo);
    }
    const auto result = kq_core::url::parse(input);
    if (result.ok()) {
      std::cout << "ok\t" << printable(result->href()) << "\t" << printable(result->origin())
                << "\n";
    } else if (result.error().kind == kq_core::url::ParseError::Kind::OtherScheme) {
      std::cout << "other\t" << printable(result.error().scheme) << "\n";
    } else {
      std::cout << "invalid\n";
    }
  }
  return 0;
}
