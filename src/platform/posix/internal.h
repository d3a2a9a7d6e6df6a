// Helpers shared by the POSIX implementation of the platform layer.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform.h"

namespace posix {

// What a HANDLE points to. Every object is known from its making to its
// deletion, so that a stale or foreign handle is refused, never followed.
// CloseHandle deletes it (the console's is static and survives); a process
// object does not end its process.
struct KernelObject {
  enum class Kind { Console, File, Find, Process };
  explicit KernelObject(Kind k);
  virtual ~KernelObject();
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  HANDLE handle() { return this; }
  const Kind kind;
};

// The object found last, which lives until its destructor forgets it: the
// walk asks for the same search with every entry, without a lookup.
inline KernelObject* lastFoundObject = nullptr;
// The live object behind a handle, or null; it becomes the one found last.
KernelObject* liveObject(HANDLE handle);

// The live object of that kind behind a handle, or null.
inline KernelObject* objectOf(HANDLE handle, KernelObject::Kind kind) {
  // Only the pointer's value is compared until it is known to be ours.
  KernelObject* object = static_cast<KernelObject*>(handle);
  if (object != lastFoundObject || object == nullptr) object = liveObject(handle);
  return object != nullptr && object->kind == kind ? object : nullptr;
}

template <typename Object>
Object* objectAs(HANDLE handle) {
  return static_cast<Object*>(objectOf(handle, Object::kKind));
}

// File names are bytes; the wide form maps valid UTF-8 to code points and
// every byte that does not decode to U+DC80..U+DCFF, so that the round trip
// gives back the original bytes exactly.
std::wstring wideFromBytes(const char* bytes, size_t length);
std::wstring wideFromBytes(const std::string& bytes);
// The reverse; false when the text holds a code point that has no byte form
// (a surrogate other than an escaped byte, or a value beyond U+10FFFF).
bool bytesFromWide(const WCHAR* text, size_t length, std::string& out);
bool bytesFromWide(const std::wstring& text, std::string& out);

// argv as the program's command line, a marked line (platform_own.h).
std::wstring markedArguments(int argc, char** argv);
// A marked line split back at its marks alone, empty words included.
std::vector<std::wstring> splitMarked(const WCHAR* line);
// Sets what GetCommandLineW gives back.
void setCommandLine(const std::wstring& line);
// Whether `text` lies within that line, where PathGetArgsW takes the marks alone as boundaries.
bool inCommandLine(const WCHAR* text);

// Records errno as the thread's last error.
void setLastErrorFromErrno();

// Records `code` (an errno value) as the thread's last error and gives back
// `failure`, what the failing call returns.
template <typename Failure>
Failure fail(DWORD code, Failure failure) {
  SetLastError(code);
  return failure;
}

// An argument outside the layer's contract, one the program never passes: the
// layer does not imitate what the system would make of it. It is refused with
// a code of its own, EDOM, which no call of the layer gives for anything else,
// so that it cannot pass for a plain bad argument; the debug and sanitizer
// builds abort, so that any use outside the contract fails a test.
inline constexpr DWORD kOutsideContract = EDOM;
#ifdef NDEBUG
inline constexpr bool kRefusalAborts = false;
#else
inline constexpr bool kRefusalAborts = true;
#endif
template <typename Failure>
Failure refuse(const char* call, Failure failure) {
  if (kRefusalAborts) {
    std::fprintf(stderr, "%s: argument outside the platform layer's contract\n", call);
    std::abort();
  }
  return fail(kOutsideContract, failure);
}

// Writes all of `bytes`, again after an interruption; the count written,
// short of `count` only on an error (errno says which).
size_t writeAll(int fd, const char* bytes, size_t count);

// What the list files being written hold back in memory together: tests see that it stays within its budget.
size_t listBufferBytes();

}  // namespace posix
