// Kernel objects of this part of the layer: open files and the console.
#pragma once

#include "internal.h"

namespace posix {

struct FileObject : KernelObject {
  static constexpr Kind kKind = Kind::File;
  explicit FileObject(int descriptor) : KernelObject(kKind), fd(descriptor) {}
  ~FileObject() override;
  int fd;
};

// Standard output; one static object that CloseHandle leaves alone.
struct ConsoleObject : KernelObject {
  static constexpr Kind kKind = Kind::Console;
  ConsoleObject() : KernelObject(kKind) {}
  int fd = 1;
  // Whether `fd` is a terminal, asked once (-1 until then): standard output
  // stays the object it was at the start, and every line would otherwise
  // cost a failing terminal request. Who puts another object there resets it.
  int terminal = -1;
};

ConsoleObject& consoleObject();

// The descriptor behind a file or console handle, or -1.
int descriptorOf(HANDLE handle);

}  // namespace posix
