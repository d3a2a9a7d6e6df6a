// The layer's wildcard matching: a path and a list of patterns.
#include "fuzz_input.h"

// Input: the path, 0x00, the patterns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto fields = fuzz::wideFields(data, size, 2);
  const std::wstring path = fields[0].c_str();
  const std::wstring patterns = fields[1].c_str();
  PathMatchSpecW(path.c_str(), patterns.c_str());
  // A name made of letters and digits alone is its own pattern.
  bool plain = !path.empty();
  for (WCHAR c : path)
    plain = plain && ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'));
  if (plain && !PathMatchSpecW(path.c_str(), path.c_str())) __builtin_trap();
  return 0;
}
