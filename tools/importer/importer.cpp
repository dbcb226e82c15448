/*
 * Turns the command line of an import into a data set in the output directory. The arguments
 * become options, the options drive the reading of the licence files into one set in memory, and
 * that set goes to the writer in a single call near the end, so a failure before it only has to
 * print its message and return. A summary gathers counts and messages on the way: its messages are
 * shown even when the build fails, its totals only after the write succeeded.
 */
#include "tools/importer/importer.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include "platform/stream_terminal.h"
#include "tools/importer/ised_import.h"
#include "tools/importer/uls_import.h"
#include "tools/importer/zip_texts.h"
#include "tools/mktevdb/gazetteer.h"
#include "tools/mktevdb/inputs.h"
#include "tools/mktevdb/options.h"
#include "tools/writer/set_counts.h"

namespace tev::importer {

namespace {

const char kUsage[] =
    "usage: mktevdb --uls DIR [--uls DIR]... [--ised FILE] [--zip FILE] [--zip-centroids FILE] [--allow-shrink] OUTDIR\n"
    "  DIR   the unzipped FCC amateur weekly file (HD.dat, EN.dat, AM.dat, and its\n"
    "        counts file, which they are checked against; HS.dat, the history,\n"
    "        when it is there);\n"
    "        further --uls: daily transaction files, applied in the order given\n"
    "  FILE  after --ised: the ISED amateur list (amateur_delim.txt)\n"
    "  FILE  after --zip: a CSV of ZIP texts (else taken from the licence holders)\n"
    "  FILE  after --zip-centroids: the Census Bureau's ZCTA gazetteer file\n"
    "  --allow-shrink  replace a set even with one of fewer than 90 % of its licences\n";

// A set whose licences fall below this share of the set it replaces is
// refused unless --allow-shrink is given: the weekly changes are well under
// one percent, a file cut short loses what it lacks.
constexpr long kKeptPercent = 90;

// "" when the new set may replace the one in outdir, else the refusal.
std::string shrink_refusal(const std::string& outdir, const writer::DataSet& set, bool with_ised) {
  const writer::SetCounts earlier = writer::read_set_counts(outdir);
  struct Base {
    const char* what;
    std::optional<std::uint32_t> before;
    std::size_t now;
    bool checked;
  } bases[] = {{"US", earlier.main, set.main.size(), true},
               {"Canadian", earlier.canada, set.canada.size(), with_ised}};
  for (const Base& b : bases) {
    // An absent or zero count gives nothing to compare with. The Canadian count is passed over
    // when no ISED file was given; with --ised, a list that yields no record is refused if the
    // earlier set had some.
    if (!b.checked || !b.before || *b.before == 0) continue;
    // Both sides are scaled instead of divided, so no rounding enters: with 1000 licences before,
    // 900 now gives 90000 >= 90000 and passes, 899 gives 89900 and is refused.
    if (static_cast<long>(b.now) * 100 >= static_cast<long>(*b.before) * kKeptPercent) continue;
    return outdir + " holds " + std::to_string(*b.before) + " " + b.what + " licences, the new set only " +
           std::to_string(b.now) + " (fewer than " + std::to_string(kKeptPercent) +
           " %): an input may be cut short; --allow-shrink replaces it all the same";
  }
  return "";
}

}  // namespace

bool wants_import(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--uls") return true;
  return false;
}

std::optional<ImportOptions> parse_import_args(const std::vector<std::string>& args,
                                               std::string& error) {
  ImportOptions o;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--allow-shrink") {
      o.allow_shrink = true;
      continue;
    }
    if (a == "--uls") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a value";
        return std::nullopt;
      }
      o.uls_dirs.push_back(args[++i]);
      continue;
    }
    // The options that take one file share the code below through this pointer; null means that a
    // is none of them.
    std::string* target = a == "--ised"            ? &o.ised_file
                          : a == "--zip"           ? &o.zip_file
                          : a == "--zip-centroids" ? &o.zip_centroids
                                                   : nullptr;
    if (target) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a value";
        return std::nullopt;
      }
      // An empty string stands for an option not yet given, which works because empty values are
      // refused just above.
      if (!target->empty()) {
        error = a + " given twice";
        return std::nullopt;
      }
      *target = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      // A lone "-" also lands here, since the option test asks for more than one character.
      rest.push_back(a);
    }
  }
  if (o.uls_dirs.empty()) {
    error = "--uls DIR is required";
    return std::nullopt;
  }
  if (rest.size() != 1) {
    error = rest.empty() ? "no output directory given" : "more than one output directory given";
    return std::nullopt;
  }
  o.outdir = rest[0];
  return o;
}

bool build_import_set(const ImportOptions& options, writer::DataSet& set,
                      Summary& summary, std::ostream& err, std::string& error) {
  summary.uls.used = true;
  UlsData uls;
  Progress progress(err, options.progress_terminal);
  if (!import_uls(options.uls_dirs, uls, summary, &progress, error)) return false;
  if (uls.records.empty()) {
    error = (options.uls_dirs.size() == 1 ? "--uls " + options.uls_dirs[0] : std::string("--uls"))
            + ": no active amateur licence could be taken";
    return false;
  }
  std::vector<writer::Record> canada;
  if (!options.ised_file.empty() &&
      !import_ised(options.ised_file, canada, summary, &progress, error))
    return false;

  std::vector<writer::ZipText> zips;
  if (!options.zip_file.empty()) {
    error = mktevdb::read_zip_csv(options.zip_file, zips);
    if (!error.empty()) return false;
  } else {
    // Must run before uls.records is moved into the set below, or there would be no holders to
    // take the texts from.
    zips = zip_texts_from_records(uls.records);
  }

  // Label and description name the week of the FCC file: its newest grant.
  int g = uls.newest_grant;
  // g is a date as yyyymmdd: 20240107 gives the label ULS240107 and the description "FCC ULS
  // 2024-01-07", or "FCC ULS+ISED 2024-01-07" with Canadian records. Without a grant date (0) the
  // label is ULS000000 and the description has no date.
  char label[16], desc[32];
  std::snprintf(label, sizeof label, "ULS%02d%02d%02d", (g / 10000) % 100, (g / 100) % 100,
                g % 100);
  if (g > 0) {
    std::snprintf(desc, sizeof desc, "FCC ULS%s %04d-%02d-%02d", canada.empty() ? "" : "+ISED",
                  g / 10000, (g / 100) % 100, g % 100);
  } else {
    std::snprintf(desc, sizeof desc, "FCC ULS%s", canada.empty() ? "" : "+ISED");
  }
  set.label = label;
  set.description = desc;
  set.main = std::move(uls.records);
  // This flag and with_zip are read before their vectors are moved; afterwards emptiness would no
  // longer tell whether there were records.
  set.with_canada = !canada.empty();
  set.canada = std::move(canada);
  set.with_birth = false;
  set.with_expiration = true;
  set.with_first_licensed = true;
  set.with_xref = true;
  set.xrefs = std::move(uls.xrefs);
  set.with_zip = !zips.empty();
  set.zips = std::move(zips);
  set.with_trustees = true;
  set.trustees = std::move(uls.trustees);
  summary.xref_pairs = static_cast<long>(set.xrefs.size());
  summary.zip_texts = static_cast<long>(set.zips.size());
  return true;
}

int run_import(const ImportOptions& options, std::ostream& out, std::ostream& err) {
  writer::DataSet set;
  Summary summary;
  std::string error;
  bool built = build_import_set(options, set, summary, err, error);
  // Printed before built is looked at, so that the notes gathered up to a failure are seen along
  // with its cause.
  for (const std::string& m : summary.messages) err << "mktevdb: " << m << "\n";
  if (!built) {
    err << "mktevdb: " << error << "\nmktevdb: nothing written\n";
    return 1;
  }
  if (summary.ised.used && summary.ised.taken == 0)
    err << "mktevdb: no Canadian record could be taken: no TEVDBVE.DAT written\n";
  // Held back until the set is written, so that a failed write leaves no line about positions on
  // out.
  std::ostringstream positions_line;
  if (!options.zip_centroids.empty() &&
      !mktevdb::attach_positions(options.zip_centroids, set, positions_line, err, error)) {
    err << "mktevdb: " << error << "\nmktevdb: nothing written\n";
    return 1;
  }
  writer::InstallOptions install = mktevdb::install_options(options.outdir, err);
  if (!options.allow_shrink) {
    const bool with_ised = !options.ised_file.empty();
    // set is captured by reference, which spares a copy of all its records and lets the check see
    // the set as it is when the hook runs. The hook must therefore not be kept beyond this
    // function.
    install.before_replace = [&set, with_ised](const std::string& outdir) {
      return shrink_refusal(outdir, set, with_ised);
    };
  }
  writer::WriteResult w = writer::write_data_set(set, options.outdir, install);
  if (!w.ok) {
    err << "mktevdb: " << w.message << "\nmktevdb: nothing written\n";
    return 1;
  }
  print_summary(summary, out);
  out << positions_line.str();
  out << "data set " << set.label << " (" << set.description << ") written to "
      << options.outdir << "\n";
  return 0;
}

int import_main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = parse_import_args(args, error);
  if (!options) {
    std::cerr << "mktevdb: " << error << "\n" << kUsage;
    return 2;
  }
  // Not an argument: parse_import_args leaves it false, and it is set here, where the real
  // standard error is chosen as the stream.
  options->progress_terminal = platform::stderr_is_terminal();
  return run_import(*options, std::cout, std::cerr);
}

}  // namespace tev::importer
