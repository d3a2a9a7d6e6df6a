// tagesbund-pack: packs a list into a new archive and proves it; lists and
// restores the versions that archives hold.
#include <string>
#include <vector>

#include "pack/formats.h"
#include "pack/identities.h"
#include "pack/index.h"
#include "pack/list.h"
#include "pack/proof.h"
#include "pack/text.h"
#include "pack/versions.h"
#include "pack/write_archive.h"
#include "platform_pack.h"

namespace {

// packList returns 2 only when the proof found faults; its other failures return 1.
constexpr int kFailed = 1;
constexpr int kNotProven = 2;
// A file gone between the look and the archiver: a few more tries, each into a new archive.
constexpr int kAttempts = 3;
// Lets bench/run-bench weigh the proof against a night without it. Exactly "1" alone turns it on.
constexpr char kSkipProofForBenchmark[] = "TAGESBUND_PACK_SKIP_PROOF_FOR_BENCHMARK";

bool proofSkippedForBenchmark() {
  std::string value;
  if (!platformPackEnvironment(kSkipProofForBenchmark, value) || value != "1") return false;
  pack::complain("tagesbund-pack: WARNUNG: " + std::string(kSkipProofForBenchmark) +
                 "=1, das Archiv wird NICHT geprüft! Nur für Messungen, nie für echte Archive.\n");
  return true;
}

void usage() {
  pack::complain(
      "Aufruf: tagesbund-pack FORMAT BASIS LISTE\n"
      "        tagesbund-pack versions VERZEICHNIS PFAD\n"
      "        tagesbund-pack restore VERZEICHNIS PFAD [--pick N] --to ZIEL\n"
      "        tagesbund-pack restore VERZEICHNIS --period ZEITRAUM --to ZIEL\n"
      "FORMAT: " +
      std::string(pack::formatNames()) + "; BASIS z. B. '$2' oder '/srv/archive/$2', LISTE '$1'\n");
}

// Packs in a fixed order: look at the files, fill the archive, flush, prove, place it, flush
// again, and only then write the proof that deletion relies on. Once createArchive has succeeded,
// each failing step removes the archive, except a failed writeProof, which leaves the proven
// archive in place.
int packList(const pack::Format& format, const std::string& base, const std::string& list) {
  const bool unproven = proofSkippedForBenchmark();
  pack::Tools tools;
  if (!pack::findTools(format, tools)) return kFailed;
  std::vector<std::string> lines;
  if (!pack::readList(list, lines)) return kFailed;
  pack::ListIdentities identities;
  pack::readIdentities(list, lines, identities);
  // Taken before survivors looks at the first file. Taken later, a change in between would lie
  // before `packingBegan`, and a file without a recorded identity would pass as unchanged, so that
  // the proof reported a fault instead of a change.
  const int64_t packingBegan = platformPackNow();
  pack::Archive archive;
  std::vector<std::string> kept;
  // Has no condition of its own: a filled archive breaks out, everything else returns.
  for (int attempt = 1;; ++attempt) {
    std::vector<std::string> now;
    // `kept` is empty only on the first attempt, since an empty `now` returns before it is stored.
    // Later attempts therefore look only at what the one before tried to pack.
    if (!pack::survivors(kept.empty() ? lines : kept, identities.present && !unproven, now)) return kFailed;
    if (now.empty()) {
      pack::say("tagesbund-pack: Keine der " + std::to_string(lines.size()) +
                " Dateien der Liste ist noch da, kein Archiv geschrieben\n");
      // Nothing is proven: a directory that only seemed gone must not lose its files.
      if (identities.present && !pack::writeProof(list, identities, {})) return kFailed;
      return 0;
    }
    // Comparing the sizes is enough, because `now` was sifted out of `kept`. If ten files failed
    // and nine are left, a file went and another try is worth it; if all ten are still there, it
    // would fail again. The failed archive has already been removed.
    if (attempt > 1 && now.size() == kept.size()) return kFailed;  // nothing went: a real fault
    kept = now;
    if (!pack::createArchive(base, format, archive)) return kFailed;
    if (pack::fillArchive(format, tools, kept, archive)) break;
    pack::removeArchive(archive);
    if (attempt == kAttempts) return kFailed;
  }
  // A staged archive is open for reading alone, so that its archiver may read it too; it is flushed once placed.
  if (!archive.staged && !platformPackFlush(archive.file)) {
    pack::complain("tagesbund-pack: Archiv »" + pack::shown(archive.path) +
                   "« nicht auf die Platte gebracht: " + platformPackErrorText(platformPackError()) + "\n");
    pack::removeArchive(archive);
    return kFailed;
  }
  pack::ProofCount count;
  std::vector<bool> proven;
  // Proves `lines`, not `kept`: files that went before packing have to be counted too, and
  // `proven` needs one entry for each list line, in the order the identities were read for.
  const std::vector<pack::ProofFault> faults =
      unproven ? std::vector<pack::ProofFault>()
               : pack::prove(lines, archive.file, archive.path, format, identities, packingBegan, count, proven);
  if (!faults.empty()) {
    for (const pack::ProofFault& fault : faults) {
      pack::complain("tagesbund-pack: Prüfung fehlgeschlagen" +
                     (fault.line.empty() ? std::string() : ", »" + pack::shown(fault.line) + "«") + ": " + fault.cause +
                     "\n");
    }
    pack::removeArchive(archive);
    return kNotProven;
  }
  // Comes after the proof, so an archive with faults is removed without having been placed.
  if (!pack::placeArchive(base, format, archive)) {
    pack::removeArchive(archive);
    return kFailed;
  }
  pack::endStaging(archive);
  // The archive and its directory entry must be on the disk before writeProof runs; otherwise a
  // power cut could lose the archive after its files had been released for deletion.
  if (!platformPackShareWithGroup(archive.file) || !platformPackFlush(archive.file) ||
      !platformPackFlushDirectoryOf(archive.path)) {
    pack::complain("tagesbund-pack: Archiv »" + pack::shown(archive.path) +
                   "« nicht auf die Platte gebracht: " + platformPackErrorText(platformPackError()) + "\n");
    pack::removeArchive(archive);
    return kFailed;
  }
  // Deletion follows our exit 0 and takes only what this proof names; the archive stays either way, proven.
  if (!unproven && identities.present && !pack::writeProof(list, identities, proven)) {
    platformPackClose(archive.file);
    return kFailed;
  }
  platformPackClose(archive.file);
  if (unproven) {
    pack::say("tagesbund-pack: »" + pack::shown(archive.path) + "« geschrieben, NICHT geprüft\n");
    return 0;
  }
  // Runs once the archive is proven and closed; its result is not looked at, so the exit code
  // stays 0 whatever becomes of the index.
  pack::writeIndex(archive.path, format);
  pack::say("tagesbund-pack: »" + pack::shown(archive.path) +
            "« geschrieben und geprüft: " + std::to_string(count.proven) + " gleich im Archiv, " +
            std::to_string(count.changed) + " seitdem geändert, " + std::to_string(count.gone) + " nicht mehr da\n");
  return 0;
}

// arguments[0] is "restore" and arguments[1] the directory, so options and the path are read from
// index 2, in any order. A second bare word, or one after --period, ends in the usage text.
int restore(const std::vector<std::string>& arguments) {
  if (arguments.size() < 3) {
    usage();
    return kFailed;
  }
  const std::string& directory = arguments[1];
  std::string path, period, destination;
  int pick = 0;
  bool byPeriod = false;
  for (size_t i = 2; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // An option that is the last word has no value and falls through to the bare words: in
    // "restore D --to" it becomes the path, and the empty destination is refused below.
    const bool hasValue = i + 1 < arguments.size();
    if (word == "--to" && hasValue) {
      destination = arguments[++i];
    } else if (word == "--pick" && hasValue) {
      const std::string& number = arguments[++i];
      pick = 0;
      for (const char c : number) {
        // The bound is checked before the next digit is added, so `pick` never exceeds 99999 * 10
        // + 9 = 999999 and cannot overflow. -1 marks a bad number; "0" and an empty word leave 0,
        // and all of them are refused below.
        if (c < '0' || c > '9' || pick > 99999) {
          pick = -1;
          break;
        }
        pick = pick * 10 + (c - '0');
      }
      if (pick <= 0) {
        usage();
        return kFailed;
      }
    } else if (word == "--period" && hasValue) {
      period = arguments[++i];
      byPeriod = true;
    } else if (path.empty() && !byPeriod) {
      path = word;
    } else {
      usage();
      return kFailed;
    }
  }
  // True when both a path and a period were given, and also when neither was: exactly one must be
  // there.
  if (destination.empty() || (byPeriod == !path.empty())) {
    usage();
    return kFailed;
  }
  if (byPeriod) return pack::restorePeriod(directory, period, destination);
  // `pick` is still 0 when no --pick was given.
  return pack::restoreVersion(directory, path, pick, destination);
}

}  // namespace

// "versions" and "restore" are recognised before the formats, so no format can go by these names.
// Whatever else comes must be exactly format, base and list.
int tagesbundPackMain(const std::vector<std::string>& arguments) {
  if (!arguments.empty() && arguments[0] == "versions") {
    if (arguments.size() != 3) {
      usage();
      return kFailed;
    }
    return pack::listVersions(arguments[1], arguments[2]);
  }
  if (!arguments.empty() && arguments[0] == "restore") return restore(arguments);
  if (arguments.size() != 3) {
    usage();
    return kFailed;
  }
  const pack::Format* format = pack::formatNamed(arguments[0]);
  if (format == nullptr) {
    pack::complain("tagesbund-pack: Unbekanntes Format »" + pack::shown(arguments[0]) + "« (" + pack::formatNames() +
                   ")\n");
    return kFailed;
  }
  return packList(*format, arguments[1], arguments[2]);
}
