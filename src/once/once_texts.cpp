#include "once/once_texts.h"

#include "driver_base/console.h"
#include "platform_win32.h"
#include "settings/settings.h"

const WCHAR kOnceVersion[] = TAGESBUND_VERSION;

namespace {

constexpr int kNumberSize = 24;

// A count of any size: the message format knows only int.
struct NumberText {
  WCHAR text[kNumberSize];
};
NumberText numberText(ULONGLONG value) {
  WCHAR reversed[kNumberSize];
  int length = 0;
  do {
    reversed[length++] = static_cast<WCHAR>(L'0' + value % 10);
    value /= 10;
  } while (value != 0 && length < kNumberSize - 1);
  NumberText number;
  for (int i = 0; i < length; ++i) number.text[i] = reversed[length - 1 - i];
  number.text[length] = 0;
  return number;
}

void putTwoDigits(WCHAR* at, WORD value) {
  at[0] = static_cast<WCHAR>(L'0' + value / 10 % 10);
  at[1] = static_cast<WCHAR>(L'0' + value % 10);
}

// Appends `format` with one text to the line, which holds `length` characters.
void append(OnceText& line, int& length, LPCWSTR format, LPCWSTR value) {
  const int written = wnsprintfW(line.text + length, kConsoleTextSize - length, format, value);
  if (written > 0) length += written;
}
void append(OnceText& line, int& length, LPCWSTR format, ULONGLONG count) {
  append(line, length, format, numberText(count).text);
}

}  // namespace

OnceText nowText() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  OnceText when;
  // "am DD.MM.YYYY um HH:MM:SS"
  wnsprintfW(when.text, kConsoleTextSize, L"am 00.00.%d um 00:00:00", static_cast<int>(now.wYear));
  putTwoDigits(when.text + 3, now.wDay);
  putTwoDigits(when.text + 6, now.wMonth);
  const int time = lstrlenW(when.text) - 8;
  putTwoDigits(when.text + time, now.wHour);
  putTwoDigits(when.text + time + 3, now.wMinute);
  putTwoDigits(when.text + time + 6, now.wSecond);
  return when;
}

int onceExitCode(bool passSucceeded, const NightCounts& counts) {
  if (!passSucceeded) return 2;
  return adminMustAct(counts) ? kOnceExitAdminMustAct : 0;
}

OnceText onceLastLine(LPCWSTR when, bool passSucceeded, const NightCounts& counts, int exitCode) {
  OnceText line;
  line.text[0] = 0;
  int length = wnsprintfW(line.text, kConsoleTextSize, L"tagesbund-once: Ende %s, %s: ", when,
                          passSucceeded ? L"Durchgang erfolgreich" : L"Durchgang mit Fehler");
  if (length < 0) length = 0;
  append(line, length, L"%s Pack-Jobs", counts.jobs);
  append(line, length, L", %s Dateien gepackt", counts.packed);
  append(line, length, L", %s gelöscht", counts.deleted);
  append(line, length, L", %s behalten", counts.kept);
  append(line, length, L", %s ausgelassen", counts.leftOut);
  // The causes by the words of their detail lines, so that the admin finds those.
  const struct {
    ULONGLONG count;
    LPCWSTR format;
  } causes[] = {
      {counts.noRightToChange, L"%s Verzeichnis nicht änderbar"},
      {counts.notReadable, L"%s nicht lesbar"},
      {counts.notCheckable, L"%s nicht prüfbar"},
      {counts.notWalked, L"%s nicht durchsucht"},
      {counts.deletionRefused, L"%s Löschen versagt"},
  };
  bool first = true;
  for (const auto& cause : causes) {
    if (cause.count == 0) continue;
    append(line, length, L"%s", first ? L"; Admin, hilf: " : L", ");
    append(line, length, cause.format, cause.count);
    first = false;
  }
  wnsprintfW(line.text + length, kConsoleTextSize - length, L", Exitkode %d\n", exitCode);
  return line;
}

void printFirstLine(LPCWSTR arguments) {
  WCHAR directory[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
  if (length == 0 || length >= MAX_PATH) lstrcpynW(directory, L"(nicht lesbar)", MAX_PATH);
  const ShownValue shownDirectory = shownValue(directory);
  printConsole(L"tagesbund-once: Beginn %s in »%s«, Aufruf: »%s«\n", nowText().text, shownDirectory.text,
               shownValue(arguments).text);
}

void printOnceUsage() {
  printConsole(
      L"Aufruf: tagesbund-once [Option=Wert ...] Packer [Argument ...]\n"
      L"Ein Durchgang von Tagesbund im aktuellen Verzeichnis, dann Ende (für Timer, cron, Aufgaben).\n"
      L"Strenger als tagesbund: unbekannte Optionen und Werte, ein fehlender oder nicht\n"
      L"auffindbarer Packer enden vor der Suche mit Exitkode 1.\n"
      L"Exitkodes: 0 Durchgang erfolgreich; 1 Aufruf falsch; 2 Durchgang mit Fehler;\n"
      L"3 Durchgang erfolgreich, aber Dateien aus einem Grund behalten oder ausgelassen,\n"
      L"den der Admin beheben muss (Verzeichnis nicht änderbar, nicht lesbar, nicht prüfbar,\n"
      L"nicht durchsucht, Löschen versagt).\n"
      L"  --help, -h\tdieser Text\n"
      L"  --version\tdie Version\n\n");
  printUsage();
}
