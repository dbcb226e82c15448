// Building a TEV data file set from the public licence databases:
//   mktevdb --uls DIR [--uls DIR]... [--ised FILE] [--zip FILE] OUTDIR
// DIR holds the unzipped FCC amateur weekly file (HD.dat, EN.dat, AM.dat,
// HS.dat when it is there);
// further --uls directories daily transaction files, applied in order;
// FILE after --ised the ISED amateur list (amateur_delim.txt), FILE after
// --zip a CSV of ZIP texts in the form `mktevdb --zip` reads.
//
// The US licences form the main data base with expiration dates
// (TEVDBX.DAT), grant dates (or earlier dates of the history) as
// first-licensed dates (TEVDBI.DAT), previous call signs as cross-reference
// pairs (TEVDBP.DAT, TEVDBPR.DAT), the trustees of club licences
// (TEVDBT.DAT) and ZIP texts (TEVDBZ.DAT); the Canadian ones the Canada data base (TEVDBVE.DAT). The run
// prints what went in and why the rest did not (progress on standard error
// as it reads), and writes nothing when it fails.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/importer/summary.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::importer {

struct ImportOptions {
  std::vector<std::string> uls_dirs;  // the weekly file first
  std::string ised_file;  // empty: no Canada data base
  std::string zip_file;   // empty: ZIP texts from the licence holders
  std::string outdir;
  bool progress_terminal = false;  // standard error is a terminal
  bool allow_shrink = false;       // --allow-shrink: see run_import
  std::string zip_centroids = {};  // ZCTA gazetteer file -> TEVDBL.DAT; may be empty
};

// True when args (without the program name) ask for an import.
bool wants_import(const std::vector<std::string>& args);

// Parses the arguments (without the program name); nullopt with a message.
std::optional<ImportOptions> parse_import_args(const std::vector<std::string>& args,
                                               std::string& error);

// Reads every input into set and counts into summary, the progress on err;
// false with a message in error when the run cannot go on (nothing has been
// written then).
bool build_import_set(const ImportOptions& options, writer::DataSet& set,
                      Summary& summary, std::ostream& err, std::string& error);

// The whole run: build, write, report. Messages about single records go to
// err, the summary to out. Returns the exit code: 0 done, 1 failed, 2 usage.
int run_import(const ImportOptions& options, std::ostream& out, std::ostream& err);

// The entry of mktevdb: arguments as main has them.
int import_main(int argc, char** argv);

}  // namespace tev::importer
