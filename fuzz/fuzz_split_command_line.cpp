// The promise that an argument of a marked line comes back out of it
// unchanged.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "internal.h"

// Input: arguments separated by 0x00 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments = fuzz::byteWords("packer", data, size);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const std::wstring joined = posix::markedArguments(static_cast<int>(arguments.size()), argv.data());
  const std::vector<std::wstring> split = posix::splitMarked(joined.c_str());
  if (split.size() != arguments.size()) std::abort();
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (split[i] != posix::wideFromBytes(arguments[i])) std::abort();
  }
  return 0;
}
