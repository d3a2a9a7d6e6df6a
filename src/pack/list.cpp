/*
 * Loads a list file into memory and sifts its lines against the disk before anything is packed.
 * readList splits the text at LF and stops at the first line whose ending is not this system's;
 * survivors then asks platformPackReach about each line and passes on those the archiver should
 * take. Both complain in German themselves, so a caller only has to hand the false on. Neither
 * clears its output vector: it must come in empty, and after false it may hold a part of the
 * lines.
 */
#include "pack/list.h"

#include "pack/text.h"

namespace {

// Whether the bytes are UTF-8 throughout.
bool isUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence. 0xC0 and 0xC1 could only begin overlong
    // forms and anything above 0xF4 lies beyond U+10FFFF, so they give 0, as does a stray
    // continuation byte. A Latin-1 "ü", the byte 0xFC, fails here.
    size_t length = lead < 0x80                      ? 1
                    : (lead >= 0xC2 && lead <= 0xDF) ? 2
                    : (lead >= 0xE0 && lead <= 0xEF) ? 3
                    : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                     : 0;
    // Must come before the loop over the continuation bytes, which reads text[i + k] without a
    // check of its own.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

void refuse(const std::string& list, size_t line, const std::string& why) {
  pack::complain("tagesbund-pack: Liste »" + pack::shown(list) + "«, Zeile " + std::to_string(line) + ": " + why +
                 "\n");
}

}  // namespace

bool pack::readList(const std::string& path, std::vector<std::string>& lines) {
  const PackHandle file = platformPackOpenRead(path);
  if (file == kNoPackHandle) {
    complain("tagesbund-pack: Liste »" + shown(path) + "« nicht lesbar: " + platformPackErrorText(platformPackError()) +
             "\n");
    return false;
  }
  std::string text;
  char bytes[65536];
  size_t got = 0;
  // Both the end and a read error stop the loop; only an error leaves `read` false, which is how
  // the two are told apart after the close.
  bool read = true;
  while ((read = platformPackRead(file, bytes, sizeof bytes, got)) && got > 0) text.append(bytes, got);
  platformPackClose(file);
  if (!read) {
    complain("tagesbund-pack: Liste »" + shown(path) + "« nicht lesbar: " + platformPackErrorText(platformPackError()) +
             "\n");
    return false;
  }
  const bool crlf = platformPackSeparator() == '\\';
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    const bool terminated = end != std::string::npos;
    // A last line without LF ends with the text; `start` then passes text.size() and the loop
    // stops.
    if (!terminated) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    const bool hasCr = !line.empty() && line.back() == '\r';
    if (crlf && hasCr) line.pop_back();
    // Any CR still in the line is refused, and with CR LF also a terminated line that had none. On
    // POSIX "a\r\n" fails; on Windows "a\n" fails, while a last "a" without any line end passes.
    if (line.find('\r') != std::string::npos || (crlf && terminated && !hasCr)) {
      refuse(path, number,
             crlf ? "Zeilenende ist nicht CR LF; w= weglassen (Vorgabe CR LF)"
                  : "Zeilenende ist CR LF, hier gilt LF; w= weglassen oder w=LF geben");
      return false;
    }
    if (line.find('\0') != std::string::npos) {
      refuse(path, number, "enthält ein Nullbyte; keine Liste von tagesbund");
      return false;
    }
    // Dropped only after it was counted, so that the numbers in the messages above stay those of
    // the file.
    if (!line.empty()) lines.push_back(line);
  }
  return true;
}

bool pack::survivors(const std::vector<std::string>& lines, bool proofFollows, std::vector<std::string>& kept) {
  const char separator = platformPackSeparator();
  const char foreign = separator == '/' ? '\\' : '/';
  // Windows reaches a file by either separator and names every file in UTF-8:
  // a "/" or a byte sequence of another code page is another setting's list.
  const bool windows = platformPackWindowsStyle();
  // Counts the entries handed in, not the file's lines: readList has left out empty ones.
  size_t number = 0;
  for (const std::string& line : lines) {
    ++number;
    if (windows && line.find(foreign) != std::string::npos) {
      complain("tagesbund-pack: Listenzeile " + std::to_string(number) + " »" + shown(line) + "« trennt mit " +
               std::string(1, foreign) + " statt " + std::string(1, separator) +
               "; p= weglassen oder p=" + std::string(1, separator) + " geben\n");
      return false;
    }
    if (windows && !isUtf8(line)) {
      complain("tagesbund-pack: Listenzeile " + std::to_string(number) + " »" + shown(line) +
               "« ist kein UTF-8; y=65001 geben\n");
      return false;
    }
    PackReached reached = platformPackReach(line);
    platformPackClose(reached.file);
    using Outcome = PackReached::Outcome;
    if (reached.outcome == Outcome::nothing) {
      // A line that names nothing may have been written for another system.
      if (line.find(foreign) != std::string::npos) {
        // Tries the line again with the separators swapped: on POSIX "a\b" that names nothing is
        // looked up as "a/b". If that finds something, the list was written with another setting.
        // A file really named "a\b" was reached above and never comes here.
        std::string own = line;
        for (char& c : own) {
          if (c == foreign) c = separator;
        }
        PackReached other = platformPackReach(own);
        platformPackClose(other.file);
        if (other.outcome != Outcome::nothing) {
          complain("tagesbund-pack: Listenzeile " + std::to_string(number) + " »" + shown(line) + "« trennt mit " +
                   std::string(1, foreign) + " statt " + std::string(1, separator) +
                   "; p= weglassen oder p=" + std::string(1, separator) + " geben\n");
          return false;
        }
      }
      if (!proofFollows && !isUtf8(line)) {
        complain("tagesbund-pack: Listenzeile " + std::to_string(number) + " »" + shown(line) +
                 "« ist kein UTF-8 und nennt keine Datei; y= weglassen oder y=65001 geben\n");
        return false;
      }
      continue;
    }
    // What deletion would reach only through a link is left out, as are directories and devices
    // below. A failed look matches neither test and is kept.
    if (reached.outcome == Outcome::throughLink) continue;
    if (reached.outcome == Outcome::reached && reached.status.kind != PackStatus::Kind::file &&
        reached.status.kind != PackStatus::Kind::link)
      continue;
    kept.push_back(line);
  }
  return true;
}
