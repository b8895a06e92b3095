// Runs a libFuzzer entry point without libFuzzer: every file of the corpus folders named on the
// command line, then a fixed number of deterministic mutations of them. Used by the sanitizer
// build so that each fuzz target is exercised on every test run; the coverage-guided search
// itself runs in the fuzz preset.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run(const Bytes& input) {
  // An owned copy so that reads past the end are caught by the address sanitizer.
  std::vector<uint8_t> copy(input);
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

Bytes mutate(Bytes input, std::mt19937_64& rng) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits; ++i) {
    switch (rng() % 5) {
      case 0:  // flip a byte
        if (!input.empty()) input[rng() % input.size()] = static_cast<uint8_t>(rng());
        break;
      case 1:  // insert a byte
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(rng() % (input.size() + 1)),
                     static_cast<uint8_t>(rng()));
        break;
      case 2:  // erase a byte
        if (!input.empty())
          input.erase(input.begin() + static_cast<std::ptrdiff_t>(rng() % input.size()));
        break;
      case 3:  // truncate
        input.resize(input.empty() ? 0 : rng() % input.size());
        break;
      default: {  // duplicate a slice
        if (input.empty()) break;
        size_t from = rng() % input.size();
        size_t len = 1 + rng() % (input.size() - from);
        Bytes slice(input.begin() + static_cast<std::ptrdiff_t>(from),
                    input.begin() + static_cast<std::ptrdiff_t>(from + len));
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(rng() % (input.size() + 1)),
                     slice.begin(), slice.end());
      }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Bytes> corpus{Bytes{}};
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path root(argv[i]);
    if (std::filesystem::is_directory(root)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) corpus.push_back(read_file(entry.path()));
      }
    } else if (std::filesystem::is_regular_file(root)) {
      corpus.push_back(read_file(root));
    }
  }
  for (const auto& input : corpus) run(input);

  constexpr int kMutations = 20000;
  std::mt19937_64 rng(0x6b71);
  for (int i = 0; i < kMutations; ++i) run(mutate(corpus[rng() % corpus.size()], rng));
  std::printf("replayed %zu corpus inputs and %d mutations\n", corpus.size(), kMutations);
  return 0;
}
