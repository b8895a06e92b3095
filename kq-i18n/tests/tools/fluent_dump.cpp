// Formats Fluent messages with our engine for the differential test against the reference
// implementation (fluent_reference.mjs runs both and compares).
//
//   fluent_dump [--crlf] <language> <file.ftl>...
//
// Adds the files to one bundle of the language, in order (with --crlf every LF is read as CRLF),
// prints "MESSAGE <id> <value|novalue>" and "ATTRIBUTE <id>.<name>" for every entry, then "END",
// then reads cases from standard input, one a line: the id ("id" or "id.attribute") followed by
// tab-separated arguments "name=t:text" or "name=n:digits". For each case it prints
// "OK<tab><text>" (backslash, LF, CR and tab escaped as \\, \n, \r, \t) or "ERR".
// A file that does not parse, or a duplicate id, prints "FAIL <reason>" and exits with 1.
#include <kq_i18n/fluent.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kq_i18n::fluent;

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> params(argv + 1, argv + argc);
  bool crlf = false;
  if (!params.empty() && params[0] == "--crlf") {
    crlf = true;
    params.erase(params.begin());
  }
  if (params.size() < 2) {
    std::cerr << "usage: fluent_dump [--crlf] <language> <file.ftl>...\n";
    return 2;
  }
  Bundle bundle(params[0]);
  for (size_t i = 1; i < params.size(); ++i) {
    std::ifstream in(params[i], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (!in) {
      std::cout << "FAIL cannot read " << params[i] << "\n";
      return 1;
    }
    if (crlf) {
      std::string converted;
      for (char c : text) {
        if (c == '\n') converted += '\r';
        converted += c;
      }
      text = std::move(converted);
    }
    auto resource = parse(text);
    if (!resource.ok()) {
      std::cout << "FAIL " << params[i] << ": " << resource.error().display() << "\n";
      return 1;
    }
    auto added = bundle.add_resource(std::move(resource).value());
    if (!added.ok()) {
      std::cout << "FAIL duplicate id " << added.error() << "\n";
      return 1;
    }
  }
  for (const auto& id : bundle.ids()) {
    const Message* message = bundle.message(id);
    std::cout << "MESSAGE " << id << (message->value ? " value" : " novalue") << "\n";
    for (const auto& attribute : message->attributes) {
      std::cout << "ATTRIBUTE " << id << "." << attribute.id << "\n";
    }
  }
  std::cout << "END\n";

  std::string line;
  while (std::getline(std::cin, line)) {
    const auto fields = split_tabs(line);
    ArgMap args;
    for (size_t i = 1; i < fields.size(); ++i) {
      const size_t eq = fields[i].find('=');
      const std::string name = fields[i].substr(0, eq);
      const std::string kind = fields[i].substr(eq + 1, 2);
      const std::string value = fields[i].substr(eq + 3);
      if (kind == "n:") {
        args[name] = Value(static_cast<uint64_t>(std::stoull(value)));
      } else {
        args[name] = Value(value);
      }
    }
    const std::string& id = fields[0];
    const size_t point = id.find('.');
    const Message* message = bundle.message(id.substr(0, point));
    const Pattern* pattern = nullptr;
    if (message != nullptr) {
      pattern = point == std::string::npos
                    ? (message->value ? &*message->value : nullptr)
                    : message->attribute(std::string_view(id).substr(point + 1));
    }
    if (pattern == nullptr) {
      std::cout << "ERR\n";
      continue;
    }
    auto text = bundle.format(*pattern, &args);
    if (text.ok()) {
      std::cout << "OK\t" << escape(text.value()) << "\n";
    } else {
      std::cout << "ERR\n";
    }
  }
  return 0;
}
