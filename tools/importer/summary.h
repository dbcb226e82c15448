// Counts of an import run, by source and reason, and the messages that name
// the first few records skipped for each reason.
//
// Each source (the FCC files, the ISED list) counts the records read, the
// records taken into the data set, the records skipped by reason, and the
// changes made to records that were taken (texts cut or made plain, values
// supplied). Only the first kShownPerReason records of each reason get a
// message of their own; the rest are only counted.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "tools/mktevdb/text_clean.h"

namespace tev::importer {

// The importer cleans its texts with mktevdb's cleaner.
using mktevdb::clean_text;
using mktevdb::is_valid_utf8;
using mktevdb::TextCounts;
using mktevdb::trim;

// What one --uls directory did to the licences known before it.
struct DirectoryCounts {
  std::string dir;
  long added = 0;     // active after it, not before
  long replaced = 0;  // active before and after, given a new HD, EN or AM row
  long removed = 0;   // active before, not after
  long records[3] = {0, 0, 0};  // HD, EN, AM records in its files
  long history = -1;            // HS records in its HS.dat; -1: it has none
  bool counts_file = false;     // it has a counts file
  int checked = 0;              // files checked against it
};

struct SourceSummary {
  std::string name;        // "FCC ULS", "ISED"
  long read = 0;           // licences or rows read
  long taken = 0;          // records that went into the data set
  long replaced = 0;       // rows replaced by a later one of the same licence
  std::map<std::string, long> skipped;   // reason -> count
  std::map<std::string, long> adjusted;  // change -> count (records kept)
  std::map<std::string, long> lines_ignored;  // rows of other files not used
  bool used = false;       // the source was given
  TextCounts text;

  long skipped_total() const;
};

struct Summary {
  static constexpr int kShownPerReason = 10;

  Summary() {
    uls.name = "FCC ULS";
    ised.name = "ISED";
  }

  SourceSummary uls;
  SourceSummary ised;
  std::vector<DirectoryCounts> uls_dirs;  // in the order applied
  long xref_pairs = 0;
  long trustees = 0;
  long dated_from_history = 0;  // first licensed from HS.dat, not the grant
  long zip_texts = 0;
  std::vector<std::string> messages;  // "WHERE: reason: detail"

  // Counts one skipped record and keeps a message for the first few.
  void skip(SourceSummary& s, const std::string& reason,
            const std::string& where, const std::string& detail);
  // Counts one row of a secondary file (EN, AM) that could not be used.
  void ignore_line(SourceSummary& s, const std::string& reason,
                   const std::string& where, const std::string& detail);
  // Counts one change made to a record that was kept.
  void adjust(SourceSummary& s, const std::string& change,
              const std::string& where, const std::string& detail);

 private:
  void note(const std::string& key, const std::string& where,
            const std::string& reason, const std::string& detail);
  std::map<std::string, int> shown_;
};

// Writes the counts, one source after the other.
void print_summary(const Summary& summary, std::ostream& out);

}  // namespace tev::importer
