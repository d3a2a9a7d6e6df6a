// The packer's platform calls on Windows: UTF-8 names as UTF-16, files and
// pipes as handles, archivers in a job that ends with us.
#include <string>

#include "internal.h"
// After windows.h (through internal.h), which it needs.
#include <sddl.h>

#include "platform_pack.h"

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

HANDLE handleOf(PackHandle file) { return reinterpret_cast<HANDLE>(file); }
PackHandle packHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoPackHandle : reinterpret_cast<PackHandle>(handle);
}

// FILETIME ticks since 1601 as nanoseconds since 1970.
int64_t nanoseconds(LARGE_INTEGER ticks) {
  constexpr int64_t kTicksTo1970 = 116444736000000000LL;
  return (ticks.QuadPart - kTicksTo1970) * 100;
}

bool describe(HANDLE file, PackStatus& status) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandle(file, &info))
    return false;
  if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    status.kind = PackStatus::Kind::link;
  } else if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = PackStatus::Kind::directory;
  } else {
    status.kind = PackStatus::Kind::file;
  }
  status.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  status.lastWrite = nanoseconds(basic.LastWriteTime);
  status.change = nanoseconds(basic.ChangeTime);
  status.device = info.dwVolumeSerialNumber;
  status.inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  // As the walk's identity records hold them (windows::identityOf).
  const uint64_t lastWrite =
      static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime;
  const uint64_t size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  status.identity =
      PackIdentity{size, lastWrite, status.device, status.inode, static_cast<uint64_t>(basic.ChangeTime.QuadPart)};
  return true;
}

HANDLE job() {
  static HANDLE all = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (made != nullptr) SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return made;
  }();
  return all;
}

std::wstring quoted(const std::string& argument) {
  const std::wstring text = wide(argument);
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (const wchar_t c : text) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

int platformPackError() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? kPackErrorExists : static_cast<int>(error);
}

std::string platformPackErrorText(int code) {
  LPWSTR text = nullptr;
  const DWORD error = code == kPackErrorExists ? ERROR_FILE_EXISTS : static_cast<DWORD>(code);
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out = text != nullptr ? narrow(text) : "Fehlerkode " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void platformPackPrint(bool toError, const std::string& text) {
  HANDLE out = GetStdHandle(toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring line = wide(text);
    WriteConsoleW(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  } else {
    ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

bool platformPackEnvironment(const char* name, std::string& value) {
  wchar_t buffer[32768];
  const DWORD length = GetEnvironmentVariableW(wide(name).c_str(), buffer, 32768);
  if (length == 0 || length >= 32768) return false;
  value = narrow(std::wstring(buffer, length));
  return true;
}

int64_t platformPackNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER ticks;
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = static_cast<LONG>(now.dwHighDateTime);
  return nanoseconds(ticks);
}

std::string platformPackShowTime(int64_t moment) {
  LARGE_INTEGER ticks;
  ticks.QuadPart = moment / 100 + 116444736000000000LL;
  FILETIME utc{static_cast<DWORD>(ticks.LowPart), static_cast<DWORD>(ticks.HighPart)};
  SYSTEMTIME universal{}, local{};
  if (!FileTimeToSystemTime(&utc, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
    return "";
  char text[64];
  wsprintfA(text, "%02u.%02u.%04u %02u:%02u:%02u", local.wDay, local.wMonth, local.wYear, local.wHour, local.wMinute,
            local.wSecond);
  return text;
}

char platformPackSeparator() { return '\\'; }

bool platformPackWindowsStyle() { return true; }

std::string platformPackZipOldName(const std::string& stored) {
  bool ascii = true;
  for (const char c : stored) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii || stored.empty()) return stored;
  const int length = MultiByteToWideChar(CP_OEMCP, 0, stored.data(), static_cast<int>(stored.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, stored.data(), static_cast<int>(stored.size()), text.data(), length);
  return narrow(text);
}

int64_t platformPackFromShownLocal(int64_t shown) {
  // 7-Zip shows a time through FileTimeToLocalFileTime, by today's offset; this is its inverse.
  LARGE_INTEGER ticks;
  ticks.QuadPart = shown / 100 + 116444736000000000LL;
  const FILETIME local{static_cast<DWORD>(ticks.LowPart), static_cast<DWORD>(ticks.HighPart)};
  FILETIME utc{};
  if (!LocalFileTimeToFileTime(&local, &utc)) return shown;
  ticks.LowPart = utc.dwLowDateTime;
  ticks.HighPart = static_cast<LONG>(utc.dwHighDateTime);
  return nanoseconds(ticks) + shown % 100;
}

PackHandle platformPackCreateNew(const std::string& path) {
  return packHandle(CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

PackHandle platformPackOpenRead(const std::string& path) {
  return packHandle(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool platformPackRead(PackHandle file, char* bytes, size_t count, size_t& got) {
  DWORD read = 0;
  if (!ReadFile(handleOf(file), bytes, static_cast<DWORD>(count), &read, nullptr)) {
    if (GetLastError() != ERROR_BROKEN_PIPE) return false;
    read = 0;
  }
  got = read;
  return true;
}

bool platformPackReadAt(PackHandle file, uint64_t offset, char* bytes, size_t count, size_t& got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!ReadFile(handleOf(file), bytes, static_cast<DWORD>(count), &read, &at) && GetLastError() != ERROR_HANDLE_EOF)
    return false;
  got = read;
  return true;
}

bool platformPackWrite(PackHandle file, const char* bytes, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!::WriteFile(handleOf(file), bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

bool platformPackRewind(PackHandle file) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(handleOf(file), zero, nullptr, FILE_BEGIN) != 0;
}

bool platformPackStatus(PackHandle file, PackStatus& status) { return describe(handleOf(file), status); }

bool platformPackFlush(PackHandle file) { return FlushFileBuffers(handleOf(file)) != 0; }

// The archive's directory grants what it grants; the archive inherits it.
bool platformPackShareWithGroup(PackHandle) { return true; }

void platformPackClose(PackHandle file) {
  if (file != kNoPackHandle) CloseHandle(handleOf(file));
}

bool platformPackRemoveIfSame(const std::string& path, const PackStatus& status) {
  HANDLE file = CreateFileW(wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  PackStatus now;
  FILE_DISPOSITION_INFO dispose{TRUE};
  const bool removed = describe(file, now) && now.device == status.device && now.inode == status.inode &&
                       SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
  CloseHandle(file);
  return removed;
}

// Windows flushes a directory's entries with the volume, which needs rights we do not ask for.
bool platformPackFlushDirectoryOf(const std::string&) { return true; }

bool platformPackExists(const std::string& path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool platformPackListDirectory(const std::string& directory, std::vector<std::string>& names) {
  WIN32_FIND_DATAW entry;
  // The layer's own listing, whose calls FindFirstFileW and the rest name here.
  HANDLE find = FindFirstFileW(wide(directory + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    const std::string name = narrow(entry.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return true;
}

PackReached platformPackReach(const std::string& relative) {
  PackReached reached;
  const std::wstring path = wide(relative);
  HANDLE file = windows::openUnfollowed(path.c_str(), GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    reached.error = static_cast<int>(error);
    reached.outcome = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                          ? PackReached::Outcome::nothing
                          : PackReached::Outcome::throughLink;
    return reached;
  }
  if (!describe(file, reached.status)) {
    reached.error = static_cast<int>(GetLastError());
    CloseHandle(file);
    return reached;
  }
  reached.outcome = PackReached::Outcome::reached;
  if (reached.status.kind == PackStatus::Kind::file) {
    reached.file = packHandle(file);
  } else {
    CloseHandle(file);
  }
  return reached;
}

PackHandle platformPackCreateBelow(const std::string& root, const std::string& relative) {
  std::string path = root;
  for (size_t start = 0;;) {
    const size_t slash = relative.find('/', start);
    if (slash == std::string::npos) break;
    path.push_back('\\');
    path.append(relative, start, slash - start);
    CreateDirectoryW(wide(path).c_str(), nullptr);
    // Never on through a link or junction that stands in the target.
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      if (attributes != INVALID_FILE_ATTRIBUTES) SetLastError(ERROR_CANT_ACCESS_FILE);
      return kNoPackHandle;
    }
    start = slash + 1;
  }
  std::string whole = root;
  whole.push_back('\\');
  whole.append(relative);
  return platformPackCreateNew(whole);
}

bool platformPackLinkBelow(const std::string& root, const std::string& relative, const std::string& target) {
  // Made like a file: its directories first, never through a link.
  const PackHandle probe = platformPackCreateBelow(root, relative);
  if (probe == kNoPackHandle) return false;
  const std::wstring path = wide(root + "\\" + relative);
  platformPackClose(probe);
  DeleteFileW(path.c_str());
  std::wstring pointed = wide(target);
  for (wchar_t& c : pointed) {
    if (c == L'/') c = L'\\';
  }
  // A link to a directory must say so; what it points to decides, seen from where it stands.
  std::wstring seen = pointed;
  if (!(pointed.size() > 1 && pointed[1] == L':') && !(pointed.size() > 0 && pointed[0] == L'\\')) {
    const size_t cut = path.find_last_of(L"\\/");
    seen = path.substr(0, cut + 1) + pointed;
  }
  const DWORD attributes = GetFileAttributesW(seen.c_str());
  const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                           ? SYMBOLIC_LINK_FLAG_DIRECTORY
                           : 0);
  if (!CreateSymbolicLinkW(path.c_str(), pointed.c_str(), flags)) return false;
  // Some systems (Wine) report a link made where none is.
  const DWORD made = GetFileAttributesW(path.c_str());
  if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  return true;
}

bool platformPackSetTimeBelow(const std::string& root, const std::string& relative, int64_t lastWrite) {
  HANDLE file = CreateFileW(wide(root + "\\" + relative).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER ticks;
  ticks.QuadPart = lastWrite / 100 + 116444736000000000LL;
  FILETIME time{static_cast<DWORD>(ticks.LowPart), static_cast<DWORD>(ticks.HighPart)};
  const bool set = SetFileTime(file, nullptr, &time, &time) != 0;
  CloseHandle(file);
  return set;
}

bool platformPackMakeDirectory(const std::string& path) {
  if (CreateDirectoryW(wide(path).c_str(), nullptr)) return true;
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

bool isAbsolute(const std::wstring& path) {
  return (path.size() > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path.size() > 1 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/'));
}

bool isProgram(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring variable(const wchar_t* name) {
  wchar_t value[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// The installed places of a program that has one: 7-Zip's setup puts 7z.exe there.
std::vector<std::wstring> installedPlaces(const std::string& name) {
  std::vector<std::wstring> places;
  if (name != "7z") return places;
  for (const wchar_t* root : {L"ProgramFiles", L"ProgramW6432"}) {
    const std::wstring directory = variable(root);
    if (isAbsolute(directory)) places.push_back(directory + L"\\7-Zip\\7z.exe");
  }
  return places;
}

}  // namespace

bool platformPackFindProgram(const std::string& name, std::string& path) {
  const std::wstring wanted = wide(name);
  if (name.find_first_of("\\/:") != std::string::npos) {
    // Only an absolute path: a relative one would name a program in the tree.
    if (!isAbsolute(wanted) || !isProgram(wanted)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    path = name;
    return true;
  }
  for (const std::wstring& place : installedPlaces(name)) {
    if (isProgram(place)) {
      path = narrow(place);
      return true;
    }
  }
  // The absolute entries of PATH alone, never the current directory (which SearchPathW may look in).
  wchar_t search[32768];
  const DWORD length = GetEnvironmentVariableW(L"PATH", search, 32768);
  const std::wstring entries = length > 0 && length < 32768 ? std::wstring(search, length) : std::wstring();
  for (size_t start = 0; start <= entries.size();) {
    size_t end = entries.find(L';', start);
    if (end == std::wstring::npos) end = entries.size();
    std::wstring entry = entries.substr(start, end - start);
    start = end + 1;
    if (entry.size() > 1 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
    if (!isAbsolute(entry)) continue;
    if (entry.back() != L'\\' && entry.back() != L'/') entry += L'\\';
    for (const wchar_t* suffix : {L".exe", L""}) {
      const std::wstring candidate = entry + wanted + suffix;
      if (isProgram(candidate)) {
        path = narrow(candidate);
        return true;
      }
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

std::string platformPackProgramPlaces(const std::string& name) {
  std::string places;
  for (const std::wstring& place : installedPlaces(name)) {
    const std::string shown = narrow(place);
    if (places.find(shown) == std::string::npos) places += shown + ", ";
  }
  return places + "im Suchpfad PATH";
}

namespace {

// A descriptor that lets the current user alone in, and the system.
bool ownerOnly(std::wstring& text) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  char room[256];
  DWORD size = 0;
  LPWSTR sid = nullptr;
  const bool known = GetTokenInformation(token, TokenUser, room, sizeof room, &size) &&
                     ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(room)->User.Sid, &sid);
  CloseHandle(token);
  if (!known) return false;
  text = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")(A;OICI;FA;;;SY)";
  LocalFree(sid);
  return true;
}

}  // namespace

bool platformPackMakePrivateDirectory(const std::string& path) {
  std::wstring text;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ownerOnly(text) ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  const bool made = CreateDirectoryW(wide(path).c_str(), &security) != 0;
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  SetLastError(error);
  return made;
}

bool platformPackRemoveDirectory(const std::string& path) { return RemoveDirectoryW(wide(path).c_str()) != 0; }

PackHandle platformPackOpenFinished(const std::string& path) {
  return packHandle(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

PackHandle platformPackPlaceNew(PackHandle file, const std::string& from, const PackStatus& status,
                                const std::string& to) {
  // Our private directory: no one else comes in between closing the reader and opening the mover.
  platformPackClose(file);
  HANDLE moving = CreateFileW(wide(from).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (moving == INVALID_HANDLE_VALUE) return kNoPackHandle;
  PackStatus now;
  if (!describe(moving, now) || now.device != status.device || now.inode != status.inode) {
    CloseHandle(moving);
    SetLastError(ERROR_FILE_INVALID);
    return kNoPackHandle;
  }
  // Moved through the handle, never replacing what stands at `to` (as MoveFileExW without MOVEFILE_REPLACE_EXISTING).
  const std::wstring target = wide(to);
  std::string room(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t), '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  target.copy(rename->FileName, target.size());
  if (!SetFileInformationByHandle(moving, FileRenameInfo, rename, static_cast<DWORD>(room.size()))) {
    const DWORD error = GetLastError();
    CloseHandle(moving);
    SetLastError(error);
    return kNoPackHandle;
  }
  return packHandle(moving);
}

bool platformPackPipe(PackHandle& readEnd, PackHandle& writeEnd) {
  HANDLE reading = nullptr, writing = nullptr;
  if (!CreatePipe(&reading, &writing, nullptr, 1 << 16)) return false;
  readEnd = packHandle(reading);
  writeEnd = packHandle(writing);
  return true;
}

bool platformPackStart(const std::string& program, const std::vector<std::string>& arguments, PackHandle input,
                       PackHandle output, PackChild& child) {
  std::wstring line;
  for (const std::string& argument : arguments) line += (line.empty() ? L"" : L" ") + quoted(argument);
  HANDLE in = input != kNoPackHandle ? handleOf(input) : GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = output != kNoPackHandle ? handleOf(output) : GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string room(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(room.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
  // Only these handles are handed on, each made inheritable for the start alone.
  HANDLE handed[3] = {in, out, error};
  const DWORD count = error == out || error == in ? 2 : 3;
  for (DWORD i = 0; i < count; ++i) SetHandleInformation(handed[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, count * sizeof(HANDLE), nullptr,
                            nullptr);
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = in;
  start.StartupInfo.hStdOutput = out;
  start.StartupInfo.hStdError = error;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                     EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr, &start.StartupInfo, &process);
  for (DWORD i = 0; i < count; ++i) SetHandleInformation(handed[i], HANDLE_FLAG_INHERIT, 0);
  DeleteProcThreadAttributeList(attributes);
  if (!started) return false;
  AssignProcessToJobObject(job(), process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  child.id = reinterpret_cast<intptr_t>(process.hProcess);
  return true;
}

int platformPackWait(PackChild& child) {
  if (child.id == -1) return 255;
  HANDLE process = reinterpret_cast<HANDLE>(child.id);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  child.id = -1;
  return static_cast<int>(code);
}
