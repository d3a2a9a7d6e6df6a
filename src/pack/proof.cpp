/*
 * Compares each archive member with the file on disk while the archive is being read, then gives
 * each list line its verdict. prove() hands a Prover to readArchive as the visitor; begin reaches
 * the file, data compares the pieces, end settles the result, and each line's LineState keeps it.
 * After that prove() walks the lines and counts them as proven, changed or gone, or reports a
 * fault, with PackedFiles deciding whether a file is still the one that was packed. If the archive
 * could not be read to its end, no line is judged at all.
 */
#include "pack/proof.h"

#include <cstring>
#include <unordered_map>

#include "pack/archive_reader.h"
#include "pack/member.h"

namespace {

using Kind = PackStatus::Kind;
using Outcome = PackReached::Outcome;

// Whether the file now reached is not the one that was packed: another
// identity than the walk recorded, which deletion would keep too. Without a
// record: changed since packing began, by its change time, which no one can
// set back (a changed last write or size says nothing by itself: an archiver
// that stores another size would pass).
struct PackedFiles {
  const pack::ListIdentities& identities;
  int64_t packingBegan;
  bool changed(const PackStatus& now, size_t line) const {
    // `line` is the index in the list and also in the records, so the lines must keep the order in
    // which readIdentities got them.
    if (line < pack::recordCount(identities)) return !pack::sameAsRecorded(now.identity, identities, line);
    return now.change > packingBegan;
  }
};

struct LineState {
  bool member = false;  // a member of its name came
  bool twice = false;
  bool complete = false;  // its content came whole
  bool same = false;      // and equal to what was reached
  PackReached reached;    // at the member
  PackStatus after;       // the reached file after reading it
  std::string cause;
};

class Prover : public pack::MemberVisitor {
 public:
  explicit Prover(const std::vector<std::string>& lines) : states_(lines.size()) {
    // emplace keeps the first of two lines with the same member name; the later one is judged as
    // having no member.
    for (size_t i = 0; i < lines.size(); ++i) index_.emplace(pack::memberNameOf(lines[i]), i);
    lines_ = &lines;
  }

  void begin(const pack::Member& member) override {
    // Stays null for a member that no line names and for a repeated one, which makes data and end
    // pass over them.
    current_ = nullptr;
    const auto found = index_.find(pack::comparable(member.name));
    if (found == index_.end()) return;
    LineState& state = states_[found->second];
    if (state.member) {
      state.twice = true;
      return;
    }
    state.member = true;
    // Reaches the list line itself, not the member's name, which may be spelled differently. The
    // handle stays open across the data calls until end, so the comparison reads on from where the
    // last piece stopped.
    state.reached = platformPackReach((*lines_)[found->second]);
    state.after = state.reached.status;
    current_ = &state;
    member_ = member;
    compared_ = 0;
    equal_ = state.reached.outcome == Outcome::reached && state.reached.status.kind == member.kind;
    // A link is settled here, by its target text; data ignores links, so the reader must know the
    // target before it calls begin.
    if (equal_ && member.kind == Kind::link) equal_ = state.reached.target == member.target;
    if (equal_ && member.kind == Kind::file) equal_ = state.reached.file != kNoPackHandle;
  }

  void data(const char* bytes, size_t count) override {
    if (current_ == nullptr || !equal_ || member_.kind != Kind::file) return;
    // A piece may be larger than the buffer and a read may come up short, so only the `got` bytes
    // are compared each time. A piece of 100000 bytes takes at least two reads, 65536 and 34464.
    // `got` 0 means that the file ended before the member did.
    while (count > 0 && equal_) {
      const size_t want = count < buffer_.size() ? count : buffer_.size();
      size_t got = 0;
      if (!platformPackRead(current_->reached.file, buffer_.data(), want, got) || got == 0 ||
          std::memcmp(buffer_.data(), bytes, got) != 0) {
        equal_ = false;
        break;
      }
      bytes += got;
      count -= got;
      compared_ += got;
    }
  }

  void end() override {
    if (current_ == nullptr) return;
    LineState& state = *current_;
    state.complete = true;
    if (equal_ && member_.kind == Kind::file) {
      // The file must end where the member ends.
      size_t got = 0;
      char extra = 0;
      // Without this extra read, a file that had grown after packing would count as equal, as its
      // first bytes all match.
      equal_ = platformPackRead(state.reached.file, &extra, 1, got) && got == 0 && compared_ == member_.size;
    }
    state.same = equal_;
    if (state.reached.file != kNoPackHandle) {
      // Asked of the same open handle after the last read, so that a change made during the
      // comparison shows in `after`. Clearing the handle afterwards keeps the destructor from
      // closing it again.
      platformPackStatus(state.reached.file, state.after);
      platformPackClose(state.reached.file);
      state.reached.file = kNoPackHandle;
    }
    current_ = nullptr;
  }

  std::vector<LineState>& states() { return states_; }

  // Closes the file of a member that was cut off and so never got its end.
  ~Prover() override {
    for (LineState& state : states_) platformPackClose(state.reached.file);
  }

 private:
  const std::vector<std::string>* lines_;
  std::unordered_map<std::string, size_t> index_;
  std::vector<LineState> states_;
  LineState* current_ = nullptr;
  pack::Member member_;
  uint64_t compared_ = 0;
  bool equal_ = false;
  std::vector<char> buffer_ = std::vector<char>(65536);
};

}  // namespace

std::vector<pack::ProofFault> pack::prove(const std::vector<std::string>& lines, PackHandle archive,
                                          const std::string& path, const Format& format,
                                          const ListIdentities& identities, int64_t packingBegan, ProofCount& count,
                                          std::vector<bool>& proven) {
  const PackedFiles packed{identities, packingBegan};
  proven.assign(lines.size(), false);
  std::vector<ProofFault> faults;
  Prover prover(lines);
  const ReadOutcome outcome = readArchive(archive, path, format, prover);
  // The fault carries no line, as it concerns the whole archive; `proven` stays false throughout.
  if (!outcome.whole) {
    faults.push_back({"", "Archiv nicht bis zu seinem Ende lesbar: " + outcome.fault});
    return faults;
  }
  std::vector<LineState>& states = prover.states();
  for (size_t i = 0; i < lines.size(); ++i) {
    LineState& state = states[i];
    if (state.twice) {
      faults.push_back({lines[i], "steht mehrmals im Archiv"});
      continue;
    }
    if (!state.member) {
      // No begin came for this line, so the file is looked at only now. A lack in the archive is a
      // fault only if the file is there, can be looked at and is still the one that was packed.
      PackReached now = platformPackReach(lines[i]);
      platformPackClose(now.file);
      if (now.outcome == Outcome::nothing || now.outcome == Outcome::throughLink) {
        ++count.gone;
      } else if (now.outcome == Outcome::failed) {
        faults.push_back({lines[i], "nicht zu prüfen: " + platformPackErrorText(now.error)});
      } else if (now.status.kind != Kind::file && now.status.kind != Kind::link) {
        ++count.gone;  // deletion takes no directory or device
      } else if (packed.changed(now.status, i)) {
        ++count.changed;
      } else {
        faults.push_back({lines[i], "fehlt im Archiv"});
      }
      continue;
    }
    switch (state.reached.outcome) {
      case Outcome::nothing:
        ++count.gone;
        continue;
      case Outcome::throughLink:
        faults.push_back({lines[i], "im Archiv, aber nur über einen Link erreichbar"});
        continue;
      case Outcome::failed:
        faults.push_back({lines[i], "nicht zu prüfen: " + platformPackErrorText(state.reached.error)});
        continue;
      case Outcome::reached:
        break;
    }
    if (state.reached.status.kind != Kind::file && state.reached.status.kind != Kind::link) {
      // The order of the tests matters. Equal content counts only if the file was also unchanged
      // after reading. Unequal content is first checked for a change: a log without a record that
      // was written to after `packingBegan` is counted as changed and kept. What remains is an
      // unchanged file that the archive holds differently.
      ++count.gone;
    } else if (state.complete && state.same && !packed.changed(state.after, i)) {
      ++count.proven;
      proven[i] = true;
    } else if (packed.changed(state.after, i)) {
      ++count.changed;
    } else {
      faults.push_back({lines[i], state.reached.status.kind == Kind::link ? "im Archiv nicht derselbe Link"
                                                                          : "im Archiv mit anderem Inhalt"});
    }
  }
  return faults;
}
