/*
 * Finds the versions of files across a directory of archives, lists them and writes chosen ones
 * back. archivesIn() sorts the archives, collect() gathers their members from an index or by
 * reading, and a Version then names its member by archive position and ordinal. extract() reads
 * the archives again and picks members by those ordinals, so Collector and Extractor must count
 * alike and the archive list must keep its order in between.
 */
#include "pack/versions.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "pack/archive_reader.h"
#include "pack/formats.h"
#include "pack/index.h"
#include "pack/text.h"

namespace {

using Kind = PackStatus::Kind;

// What an archive's file name tells, and what reading it showed: readOne() sets `cut` and `fault`,
// nameOf() the rest.
struct ArchiveName {
  std::string file;  // its name in the directory
  std::string period;
  uint64_t number = 0;  // the pass's number (or packing time) after the period; 0 for none
  const pack::Format* format = nullptr;
  bool cut = false;
  std::string fault;
};

struct Version {
  // An index into the sorted vector of archives, valid only while that vector is neither sorted
  // again nor changed in length.
  size_t archive = 0;
  size_t ordinal = 0;  // the member's place in its archive
  pack::Member member;
};

bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 261222.3.tar.zst, 261222.tar, 261222.20261223000314.123456789.zip: the
// period and the number after it.
ArchiveName nameOf(const std::string& file, const pack::Format& format) {
  ArchiveName name;
  name.file = file;
  name.format = &format;
  // Takes off the format's name and the dot before it: "261222.3.tar.zst" with the format
  // "tar.zst" leaves "261222.3".
  std::string stem = file.substr(0, file.size() - std::string(format.name).size() - 1);
  // Gives the position of the last dot when only digits follow it, else npos. A bare "261222" has
  // no dot, so a period made of digits is not mistaken for a number.
  const auto lastGroup = [&stem](std::string& digits) {
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos || !allDigits(stem.substr(dot + 1))) return std::string::npos;
    digits = stem.substr(dot + 1);
    return dot;
  };
  std::string digits;
  const size_t dot = lastGroup(digits);
  // The count of digits decides: up to four are a pass's number, nine are nanoseconds. Both this
  // and the 14 digits below fit 64 bits, so stoull cannot overflow.
  if (dot != std::string::npos && digits.size() <= 4) {
    name.number = std::stoull(digits);
    stem.resize(dot);
  } else if (dot != std::string::npos && digits.size() == 9) {
    // The older lines' packing time: seconds, then nanoseconds.
    std::string seconds;
    const std::string whole = stem;
    stem.resize(dot);
    const size_t before = lastGroup(seconds);
    if (before != std::string::npos && seconds.size() == 14) {
      // The nanoseconds are left out of the number: 261222.20261223000314.123456789 gives the
      // period 261222 and the number 20261223000314. Archives of the same second are then ordered
      // by file name.
      name.number = std::stoull(seconds);
      stem.resize(before);
    } else {
      // Nine digits without a 14-digit group before them are no packing time, so they stay part of
      // the period.
      stem = whole;
    }
  }
  name.period = stem;
  return name;
}

std::string joined(const std::string& directory, const std::string& file) {
  if (directory.empty()) return file;
  const char separator = platformPackSeparator();
  return directory.back() == separator || directory.back() == '/' ? directory + file : directory + separator + file;
}

// Collects the members that `wanted` accepts.
class Collector : public pack::MemberVisitor {
 public:
  // `path` must already be in the form comparable() gives; null accepts all names. The vector and
  // the path are only referred to and must outlive the collector.
  Collector(size_t archive, std::vector<Version>& versions, const std::string* path)
      : archive_(archive), versions_(versions), path_(path) {}
  void begin(const pack::Member& member) override {
    // Counted before the filters, directories included, so that the first member is 1 and the
    // ordinal is the place in the archive, as Extractor counts it.
    ++ordinal_;
    if (member.kind == Kind::directory) return;
    if (path_ != nullptr && pack::comparable(member.name) != *path_) return;
    versions_.push_back(Version{archive_, ordinal_, member});
  }
  void data(const char*, size_t) override {}
  void end() override {}

 private:
  size_t archive_;
  std::vector<Version>& versions_;
  const std::string* path_;
  size_t ordinal_ = 0;
};

// The archives in the directory, sorted by period and number.
bool archivesIn(const std::string& directory, std::vector<ArchiveName>& archives) {
  std::vector<std::string> files;
  if (!platformPackListDirectory(directory, files)) {
    pack::complain("tagesbund-pack: Verzeichnis »" + pack::shown(directory) +
                   "« nicht lesbar: " + platformPackErrorText(platformPackError()) + "\n");
    return false;
  }
  for (const std::string& file : files) {
    if (const pack::Format* format = pack::formatOfArchive(file)) archives.push_back(nameOf(file, *format));
  }
  // The file name as last key leaves no ties, so the positions do not depend on the order in which
  // the system lists the directory.
  std::sort(archives.begin(), archives.end(), [](const ArchiveName& a, const ArchiveName& b) {
    return std::tie(a.period, a.number, a.file) < std::tie(b.period, b.number, b.file);
  });
  return true;
}

// Reads one archive with the visitor; marks it cut when it does not read to its end.
bool readOne(const std::string& directory, ArchiveName& archive, pack::MemberVisitor& visitor) {
  const std::string path = joined(directory, archive.file);
  const PackHandle file = platformPackOpenRead(path);
  if (file == kNoPackHandle) {
    archive.cut = true;
    archive.fault = platformPackErrorText(platformPackError());
    return false;
  }
  const pack::ReadOutcome outcome = pack::readArchive(file, path, *archive.format, visitor);
  platformPackClose(file);
  archive.cut = !outcome.whole;
  archive.fault = outcome.fault;
  return outcome.whole;
}

// The members as the archive's index has them, when it has one that fits.
bool fromIndex(const std::string& directory, const ArchiveName& archive, pack::MemberVisitor& visitor) {
  std::vector<pack::Member> members;
  if (!pack::indexedMembers(joined(directory, archive.file), members)) return false;
  // Only begin() is called, with neither data() nor end(). That is enough for Collector, but not
  // for a visitor that needs the content.
  for (const pack::Member& member : members) visitor.begin(member);
  return true;
}

// Null for `path` or `period` means no restriction. `versions` ends up oldest first, which the
// numbering in the list and the choice of the newest both rely on.
void collect(const std::string& directory, std::vector<ArchiveName>& archives, const std::string* path,
             const std::string* period, std::vector<Version>& versions) {
  for (size_t i = 0; i < archives.size(); ++i) {
    if (period != nullptr && archives[i].period != *period) continue;
    Collector collector(i, versions, path);
    // The archive itself is read only when its index gives nothing, since a listing needs no
    // content.
    if (fromIndex(directory, archives[i], collector)) continue;
    // A damaged archive does not end the search: what was collected from it before the damage
    // stays in the list.
    if (!readOne(directory, archives[i], collector)) {
      pack::say("tagesbund-pack: Archiv »" + pack::shown(archives[i].file) + "« ist abgeschnitten oder beschädigt (" +
                archives[i].fault + "), gelesen so weit es geht\n");
    }
  }
  // The oldest first: by last write, then by the archive's number, then by place.
  std::stable_sort(versions.begin(), versions.end(), [&](const Version& a, const Version& b) {
    // The time of last write counts first, so a file with an older time sorts as older even when
    // it lies in a later archive. The remaining keys decide between equal times.
    return std::make_tuple(a.member.lastWrite, archives[a.archive].number, a.archive, a.ordinal) <
           std::make_tuple(b.member.lastWrite, archives[b.archive].number, b.archive, b.ordinal);
  });
}

std::string sizeText(const pack::Member& member) {
  if (member.kind == Kind::link) return "Link -> " + pack::shown(member.target);
  return std::to_string(member.size) + " Bytes";
}

// Writes the chosen members of one archive below `destination`.
class Extractor : public pack::MemberVisitor {
 public:
  Extractor(const std::string& destination, const std::map<size_t, pack::Member>& chosen)
      : destination_(destination), chosen_(chosen) {}

  void begin(const pack::Member& member) override {
    // Must advance for every member, chosen or not, to stay in step with the ordinals from
    // Collector.
    ++ordinal_;
    const auto wanted = chosen_.find(ordinal_);
    if (wanted == chosen_.end()) return;
    // The choice may come from the archive's index: the archive itself must hold that member there.
    if (!sameMember(member, wanted->second)) {
      fail(member.name, "das Archiv passt nicht zu seinem Index");
      return;
    }
    const std::string name = pack::comparable(member.name);
    if (!safeName(name)) {
      fail(member.name, "Name führt aus dem Ziel hinaus");
      return;
    }
    current_ = member;
    currentName_ = name;
    // From here data() and end() act on this member. It stays set for a link, which has no handle
    // but still gets its time in end().
    active_ = true;
    if (member.kind == Kind::link) {
      if (!platformPackLinkBelow(destination_, name, member.target))
        fail(member.name, "Link nicht anzulegen: " + error());
      return;
    }
    // Members that are neither file nor link are passed over without being written.
    if (member.kind != Kind::file) {
      active_ = false;
      return;
    }
    file_ = platformPackCreateBelow(destination_, name);
    if (file_ == kNoPackHandle) fail(member.name, error());
  }

  void data(const char* bytes, size_t count) override {
    if (active_ && file_ != kNoPackHandle && !platformPackWrite(file_, bytes, count)) fail(current_.name, error());
  }

  void end() override {
    // Members not chosen and those that already failed end here, so a failure is not counted twice
    // nor followed by a success message.
    if (!active_) return;
    active_ = false;
    if (file_ != kNoPackHandle) {
      const bool flushed = platformPackFlush(file_);
      platformPackClose(file_);
      file_ = kNoPackHandle;
      if (!flushed) {
        fail(current_.name, error());
        return;
      }
    }
    // Set after the file is closed, because writing would change the time again.
    if (!platformPackSetTimeBelow(destination_, currentName_, current_.lastWrite)) {
      fail(current_.name, error());
      return;
    }
    ++restored;
    pack::say("tagesbund-pack: Wiederhergestellt »" + pack::shown(currentName_) + "«\n");
  }

  ~Extractor() override {
    // A member cut off: what was begun of it is no version.
    if (file_ != kNoPackHandle) {
      platformPackClose(file_);
      ++failures;
      pack::complain("tagesbund-pack: »" + pack::shown(currentName_) + "« im Archiv abgeschnitten\n");
    }
  }

  size_t restored = 0;
  size_t failures = 0;

 private:
  static std::string error() { return platformPackErrorText(platformPackError()); }

  static bool sameMember(const pack::Member& a, const pack::Member& b) {
    return a.name == b.name && a.kind == b.kind && a.size == b.size && a.lastWrite == b.lastWrite &&
           a.target == b.target;
  }

  // Refuses absolute names and those with ".." as a whole component: "a/../b" fails at its second
  // component, while "a..b" passes. An empty name is refused too.
  static bool safeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    // On Windows "\\" separates as well, and ":" names a drive or a stream.
    const bool windows = platformPackWindowsStyle();
    if (windows && name.find(':') != std::string::npos) return false;
    size_t start = 0;
    // When no separator is left, `end` is the name's size and `start` becomes one more, which ends
    // the loop.
    while (start <= name.size()) {
      size_t end = name.find_first_of(windows ? "/\\" : "/", start);
      if (end == std::string::npos) end = name.size();
      if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
      start = end + 1;
    }
    return true;
  }

  // Gives up the current member: with `active_` false and the handle reset, its remaining data and
  // its end are ignored, and the destructor does not report it again. The next begin() starts
  // afresh.
  void fail(const std::string& name, const std::string& why) {
    ++failures;
    active_ = false;
    if (file_ != kNoPackHandle) platformPackClose(file_);
    file_ = kNoPackHandle;
    pack::complain("tagesbund-pack: »" + pack::shown(name) + "« nicht wiederhergestellt: " + why + "\n");
  }

  std::string destination_;
  // Held by reference, so the map must outlive the extractor.
  const std::map<size_t, pack::Member>& chosen_;
  size_t ordinal_ = 0;
  bool active_ = false;
  pack::Member current_;
  std::string currentName_;
  PackHandle file_ = kNoPackHandle;
};

int extract(const std::string& directory, std::vector<ArchiveName>& archives, const std::vector<Version>& chosen,
            const std::string& destination) {
  if (!platformPackMakeDirectory(destination)) {
    pack::complain("tagesbund-pack: Ziel »" + pack::shown(destination) +
                   "« nicht anzulegen: " + platformPackErrorText(platformPackError()) + "\n");
    return 1;
  }
  // Grouped by archive, then by ordinal, so that an archive is read once however many of its
  // members are chosen.
  std::map<size_t, std::map<size_t, pack::Member>> byArchive;
  for (const Version& version : chosen) byArchive[version.archive][version.ordinal] = version.member;
  size_t failures = 0;
  for (const auto& [archive, members] : byArchive) {
    // A new extractor for each archive, since the ordinals start again with each.
    Extractor extractor(destination, members);
    readOne(directory, archives[archive], extractor);
    failures += extractor.failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

namespace {

// Every version of `path` that the archives in `directory` hold; false, said
// through `tell`, when there is none or the directory cannot be read.
bool versionsOf(const std::string& directory, const std::string& path, std::vector<ArchiveName>& archives,
                std::vector<Version>& versions, void (*tell)(const std::string&)) {
  if (!archivesIn(directory, archives)) return false;
  // Brings the path asked for into the form of the member names, against which Collector compares
  // it.
  const std::string wanted = pack::memberNameOf(path);
  collect(directory, archives, &wanted, nullptr, versions);
  if (!versions.empty()) return true;
  // `tell` carries only this message, as a plain line when listing and a complaint when restoring;
  // archivesIn() reports an unreadable directory itself.
  tell("tagesbund-pack: Keine Version von »" + pack::shown(path) + "« in »" + pack::shown(directory) + "«\n");
  return false;
}

}  // namespace

// The numbers shown start at 1 and are the ones restoreVersion() takes as `pick`. Both get their
// order from versionsOf(), so a number holds as long as the archives do not change.
int pack::listVersions(const std::string& directory, const std::string& path) {
  std::vector<ArchiveName> archives;
  std::vector<Version> versions;
  if (!versionsOf(directory, path, archives, versions, pack::say)) return 1;
  say("Nr.\tArchiv\tZeitraum\tGröße\tGeändert\n");
  for (size_t i = 0; i < versions.size(); ++i) {
    const Version& version = versions[i];
    const ArchiveName& archive = archives[version.archive];
    say(std::to_string(i + 1) + "\t" + shown(archive.file) + "\t" + shown(archive.period) + "\t" +
        sizeText(version.member) + "\t" + platformPackShowTime(version.member.lastWrite) +
        (archive.cut ? "\t(Archiv abgeschnitten)" : "") + "\n");
  }
  return 0;
}

int pack::restoreVersion(const std::string& directory, const std::string& path, int pick,
                         const std::string& destination) {
  std::vector<ArchiveName> archives;
  std::vector<Version> versions;
  if (!versionsOf(directory, path, archives, versions, pack::complain)) return 1;
  if (pick < 0 || static_cast<size_t>(pick) > versions.size()) {
    complain("tagesbund-pack: Keine Version Nr. " + std::to_string(pick) + " (es gibt " +
             std::to_string(versions.size()) + ")\n");
    return 1;
  }
  // With three versions, 0 and 3 both give index 2, the newest, and 1 gives index 0, the oldest.
  // versionsOf() has made sure that there is at least one, so the subtraction cannot wrap.
  const Version& version = versions[pick == 0 ? versions.size() - 1 : static_cast<size_t>(pick - 1)];
  return extract(directory, archives, {version}, destination);
}

int pack::restorePeriod(const std::string& directory, const std::string& period, const std::string& destination) {
  std::vector<ArchiveName> archives;
  if (!archivesIn(directory, archives)) return 1;
  std::vector<Version> versions;
  collect(directory, archives, nullptr, &period, versions);
  if (versions.empty()) {
    complain("tagesbund-pack: Kein Archiv des Zeitraums »" + shown(period) + "« in »" + shown(directory) + "«\n");
    return 1;
  }
  // The newest of each name: the last in the sorted order.
  std::map<std::string, Version> newest;
  // Later entries overwrite earlier ones under the same comparable name: with writes at 100 and
  // 200, the one at 200 remains, whichever archive holds it.
  for (const Version& version : versions) newest[comparable(version.member.name)] = version;
  std::vector<Version> chosen;
  for (const auto& [name, version] : newest) chosen.push_back(version);
  return extract(directory, archives, chosen, destination);
}
