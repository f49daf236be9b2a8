// Runs a fuzz target without libFuzzer, so every build replays the corpora
// and the past findings under its own compiler and sanitizers. Each file
// named on the command line, and each file in each folder named, goes once
// to LLVMFuzzerTestOneInput, in name order, in a buffer of exactly its size
// so that a read past the end is caught. A path that does not exist fails,
// and so does a run with no input at all: a moved corpus must not pass by
// running nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool CollectInputs(const fs::path& path, std::vector<fs::path>& inputs) {
  if (fs::is_regular_file(path)) {
    inputs.push_back(path);
    return true;
  }
  if (!fs::is_directory(path)) return false;
  for (const auto& entry : fs::directory_iterator(path))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  return true;
}

void Replay(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  // A fresh block even for an empty file, so the data pointer is never null.
  const auto copy = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes.size(), 1));
  std::copy(bytes.begin(), bytes.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!CollectInputs(argv[i], inputs)) {
      std::cerr << "no such file or folder: " << argv[i] << '\n';
      return 2;
    }
  }
  if (inputs.empty()) {
    std::cerr << "no inputs to replay\n";
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& input : inputs) Replay(input);
  std::cout << "replayed " << inputs.size() << " inputs\n";
  return 0;
}
