#include "capture.h"

namespace {
ConsoleCapture* active = nullptr;
void collect(LPCWSTR text, int length) {
  if (active != nullptr) active->calls.emplace_back(text, static_cast<size_t>(length));
}
}  // namespace

ConsoleCapture::ConsoleCapture() {
  active = this;
  console.sink = collect;
}

ConsoleCapture::~ConsoleCapture() {
  console.sink = nullptr;
  active = nullptr;
}

std::wstring ConsoleCapture::all() const {
  std::wstring text;
  for (const auto& call : calls) text += call;
  return text;
}
