/*
 * Tallies what happens to records during an import and prints the totals. Each of the three
 * counting calls raises one reason's count in the source it is given, then passes through one
 * shared step that keeps a message while few have been kept. Counting and messages are separate,
 * so the totals stay exact after messages stop. Printing reads the finished counts and leaves the
 * messages to the caller.
 */
#include "tools/importer/summary.h"

#include <ostream>

namespace tev::importer {

long SourceSummary::skipped_total() const {
  long n = 0;
  for (const auto& [reason, count] : skipped) n += count;
  return n;
}

// The cap is held per key, source name plus reason, so both sources can each show ten messages for
// the same reason.
void Summary::note(const std::string& key, const std::string& where,
                   const std::string& reason, const std::string& detail) {
  int& shown = shown_[key];
  // A new key starts at 0, so the tenth message is kept and the eleventh call returns before
  // building any text.
  if (shown >= kShownPerReason) return;
  ++shown;
  std::string m = where.empty() ? reason : where + ": " + reason;
  if (!detail.empty()) m += ": " + detail;
  messages.push_back(std::move(m));
}

void Summary::skip(SourceSummary& s, const std::string& reason,
                   const std::string& where, const std::string& detail) {
  ++s.skipped[reason];
  note(s.name + "/" + reason, where, reason, detail);
}

void Summary::ignore_line(SourceSummary& s, const std::string& reason,
                          const std::string& where, const std::string& detail) {
  ++s.lines_ignored[reason];
  note(s.name + "/" + reason, where, reason, detail);
}

void Summary::adjust(SourceSummary& s, const std::string& change,
                     const std::string& where, const std::string& detail) {
  ++s.adjusted[change];
  note(s.name + "/" + change, where, change, detail);
}

namespace {

void print_source(const SourceSummary& s, std::ostream& out) {
  out << s.name << ": " << s.read << " read, " << s.taken << " went in, ";
  // An FCC licence taken once and then dropped by a later HD row gives 2 read, 1 replaced, 1
  // skipped.
  if (s.replaced) out << s.replaced << " replaced by a later HD record, ";
  out << s.skipped_total() << " skipped\n";
  for (const auto& [reason, count] : s.skipped)
    out << "  skipped " << count << ": " << reason << "\n";
  for (const auto& [reason, count] : s.lines_ignored)
    out << "  lines ignored " << count << ": " << reason << "\n";
  for (const auto& [change, count] : s.adjusted)
    out << "  kept " << count << ": " << change << "\n";
  if (s.text.made_plain)
    out << "  characters made plain (accents, ligatures, quotes): "
        << s.text.made_plain << "\n";
  if (s.text.blanked)
    out << "  characters outside the alphabet made blanks: " << s.text.blanked
        << "\n";
  if (s.text.cut) out << "  texts cut to their field length: " << s.text.cut << "\n";
}

}  // namespace

void print_summary(const Summary& summary, std::ostream& out) {
  print_source(summary.uls, out);
  // The first directory finds no earlier licences, so it can only show additions.
  for (const DirectoryCounts& d : summary.uls_dirs) {
    out << "  " << d.dir << ": " << d.added << " licences added, " << d.replaced
        << " replaced, " << d.removed << " removed; records: HD " << d.records[0] << ", EN "
        << d.records[1] << ", AM " << d.records[2];
    if (d.counts_file)
      out << " (" << d.checked << (d.checked == 1 ? " file" : " files") << " checked against its counts file)\n";
    else
      out << " (no counts file)\n";
    // Zero means an HS.dat without records, so only a negative value reports the file as absent.
    if (d.history >= 0)
      out << "    history: HS " << d.history << "\n";
    else
      out << "    history: no HS.dat, none read\n";
  }
  if (summary.ised.used)
    print_source(summary.ised, out);
  out << "first licensed from the history (earlier than the grant): " << summary.dated_from_history << "\n";
  out << "cross-reference pairs: " << summary.xref_pairs << "\n";
  out << "trustees: " << summary.trustees << "\n";
  out << "ZIP texts: " << summary.zip_texts << "\n";
}

}  // namespace tev::importer
