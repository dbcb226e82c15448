// The command line of mktevdb.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/writer/output_dir.h"

namespace tev::mktevdb {

struct Options {
  std::string outdir;
  std::string main_csv, canada_csv, zip_csv, xref_csv, userdb_csv, trustee_csv;
  std::string export_csv;
  std::string export_zip_csv, export_xref_csv;  // in the --zip and --xref formats
  std::string zip_centroids;  // ZCTA gazetteer file -> TEVDBL.DAT
  bool part2 = false;
  long synthetic = -1;  // -1: no synthetic set
  std::uint32_t seed = 1;
  bool seed_given = false;
  std::optional<std::string> label, description;
  bool help = false;
};

extern const char usage_text[];

// "" when the arguments (without the program name) make a valid command,
// else the usage error.
std::string parse_options(const std::vector<std::string>& args, Options& out);

// How mktevdb writes into outdir: while another run holds it, it says so on
// err once and waits (InstallOptions::lock_wait_ms).
writer::InstallOptions install_options(const std::string& outdir, std::ostream& err);

// Runs mktevdb: 0 on success (one summary line on out), 1 on failure (the
// message on err), 2 on a usage error.
int run_mktevdb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tev::mktevdb
