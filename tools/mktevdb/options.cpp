// Option parsing and the run of mktevdb.
#include "tools/mktevdb/options.h"

#include <ostream>
#include <sstream>

#include "tools/mktevdb/gazetteer.h"

#include "platform/program_flags.h"
#include "tools/mktevdb/inputs.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::mktevdb {

// Printed on out with exit code 0 when help is asked for, and on err after the message with exit
// code 2 when parse_options refuses the arguments. An option added to parse_options needs its own
// line here, since nothing derives one from the other.
const char usage_text[] =
    "usage: mktevdb [options] OUTDIR\n"
    "Builds a TEV data file set in OUTDIR.\n"
    "  --main FILE          main data base records (CSV)\n"
    "  --canada FILE        Canada data base records (CSV) -> TEVDBVE.DAT\n"
    "  --zip FILE           ZIP texts (CSV) -> TEVDBZ.DAT\n"
    "  --xref FILE          call sign cross-reference pairs (CSV) -> TEVDBP.DAT, TEVDBPR.DAT\n"
    "  --userdb FILE        user data base entries (CSV) -> USERDB.DAT\n"
    "  --trustees FILE      trustees of club licences (CSV) -> TEVDBT.DAT\n"
    "  --synthetic N        a fictional set of N main records with every option file\n"
    "  --seed S             seed of the synthetic set (default 1)\n"
    "  --part2              dictionaries with second parts\n"
    "  --label TEXT         data set label, up to 9 characters\n"
    "  --description TEXT   description line, up to 24 characters\n"
    "  --zip-centroids FILE the Census Bureau's ZCTA gazetteer file -> TEVDBL.DAT\n"
    "                       (the position of each ZIP code's area)\n"
    "  --export-csv FILE    also write the main records as CSV in the --main format\n"
    "  --export-zip-csv FILE  also write the ZIP texts as CSV in the --zip format\n"
    "  --export-xref-csv FILE also write the cross-reference pairs as CSV in the --xref format\n"
    "  --help, -h, /?       this text\n"
    "  --version            the version of TEV\n"
    "or: mktevdb --uls DIR [--uls DIR]... [--ised FILE] [--zip FILE] [--zip-centroids FILE] [--allow-shrink] OUTDIR\n"
    "  --uls DIR [--uls DIR]... [--ised FILE] [--zip FILE] [--zip-centroids FILE]\n"
    "                       from the FCC ULS weekly (and daily) files and the ISED list\n"
    "                       (docs/import.md)\n"
    "  --allow-shrink       replace a set even with one of fewer than 90 % of its licences\n";

namespace {

// Reads s as plain decimal digits, so a sign, blank or point is refused, as is an empty text. The
// limit of ten characters is just enough for 4294967295, the largest max passed in, and leading
// zeros count towards it. out is written only on success; a refused text leaves the caller's value
// as it was.
bool whole_number(const std::string& s, long max, long& out) {
  if (s.empty() || s.size() > 10) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

}  // namespace

// Walks the arguments once, sorting them into options and positionals, and checks combinations
// only after the loop, so the order of options does not matter. o is reset first, so nothing
// survives from an earlier use. On an error o may be partly filled and should not be used.
std::string parse_options(const std::vector<std::string>& args, Options& o) {
  o = Options{};
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string value;
    bool has_value = false;
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      // Splits at the first '=', so --label=A=B gives the value "A=B". has_value is kept apart
      // from value because --label= supplies an empty value and must not swallow the next
      // argument.
      std::size_t eq = a.find('=');
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        has_value = true;
      }
    } else if (a != "-" && !a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else {
      // A lone "-" and an empty argument also land here and count as the output directory; a bare
      // "--" does not, being too short for the branch above and caught by the next one.
      positional.push_back(a);
      continue;
    }
    // Fetches the option's value from after the '=' or from the next argument. It captures i by
    // reference and advances it, so the loop does not meet the value again as an argument of its
    // own; the next argument is taken even if it starts with a dash.
    auto take = [&](std::string& to) -> std::string {
      if (!has_value) {
        if (i + 1 >= args.size()) return "option " + a + " needs a value";
        value = args[++i];
      }
      to = value;
      return "";
    };
    std::string err, text;
    if (a == "--help") {
      o.help = true;
    } else if (a == "--part2") {
      o.part2 = true;
    } else if (a == "--main") {
      err = take(o.main_csv);
    } else if (a == "--canada") {
      err = take(o.canada_csv);
    } else if (a == "--zip") {
      err = take(o.zip_csv);
    } else if (a == "--xref") {
      err = take(o.xref_csv);
    } else if (a == "--userdb") {
      err = take(o.userdb_csv);
    } else if (a == "--trustees") {
      err = take(o.trustee_csv);
    } else if (a == "--zip-centroids") {
      err = take(o.zip_centroids);
    } else if (a == "--export-csv") {
      err = take(o.export_csv);
    } else if (a == "--export-zip-csv") {
      err = take(o.export_zip_csv);
    } else if (a == "--export-xref-csv") {
      err = take(o.export_xref_csv);
    } else if (a == "--label") {
      // Goes through text so that the optional is set only when a value was found. An empty value
      // still sets it, and run_mktevdb then replaces the set's label with an empty one.
      if ((err = take(text)).empty()) o.label = text;
    } else if (a == "--description") {
      if ((err = take(text)).empty()) o.description = text;
    } else if (a == "--synthetic") {
      // 1048575 is 2^20 - 1, the largest number a 20-bit index entry can hold.
      if ((err = take(text)).empty() && !whole_number(text, 1048575, o.synthetic)) {
        err = "--synthetic needs a number of records from 1 to 1048575";
      }
      // whole_number accepts 0, so the lower bound is tested here. The err.empty() test keeps the
      // message about a missing value: o.synthetic is then still -1 and would otherwise draw this
      // one instead.
      if (err.empty() && o.synthetic < 1) err = "--synthetic needs a number of records from 1 to 1048575";
    } else if (a == "--seed") {
      long seed = 0;
      if ((err = take(text)).empty() && !whole_number(text, 4294967295L, seed)) {
        err = "--seed needs a number from 0 to 4294967295";
      }
      o.seed = static_cast<std::uint32_t>(seed);
      // Remembered separately because --seed 1 equals the default and could not be told from no
      // --seed at all.
      o.seed_given = true;
    } else {
      return "unknown option " + a;
    }
    if (!err.empty()) return err;
  }
  // Help needs no output directory or input, so it skips the checks below; a bad option anywhere
  // on the line has already returned its error.
  if (o.help) return "";
  if (positional.size() != 1) return positional.empty() ? "no output directory given" : "more than one output directory given";
  o.outdir = positional[0];
  // Only inputs that fill the set from tables count here. --zip-centroids and the exports are left
  // out, so they can go with --synthetic.
  bool csv = !o.main_csv.empty() || !o.canada_csv.empty() || !o.zip_csv.empty() || !o.xref_csv.empty() ||
             !o.userdb_csv.empty() || !o.trustee_csv.empty();
  if (o.synthetic > 0 && csv) return "--synthetic cannot be combined with CSV inputs";
  // From here on o.synthetic is either -1 or at least 1. Supplementary tables such as --canada do
  // not stand alone: without --synthetic, --main is required.
  if (o.synthetic < 0 && o.main_csv.empty()) return "either --main FILE or --synthetic N is needed";
  if (o.seed_given && o.synthetic < 0) return "--seed applies only to --synthetic";
  return "";
}

writer::InstallOptions install_options(const std::string& outdir, std::ostream& err) {
  writer::InstallOptions o;
  // outdir is copied into the callback, but err is held by reference, so the stream must outlive
  // the returned options. seconds is fixed now from the default lock_wait_ms; changing that field
  // later would not change the message. std::endl flushes, so the notice appears before the wait
  // begins.
  o.on_wait = [outdir, &err, seconds = o.lock_wait_ms / 1000] {
    err << "mktevdb: " << outdir << ": another mktevdb run is writing into it; waiting for it to finish (up to "
        << seconds << " s)" << std::endl;
  };
  return o;
}

int run_mktevdb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Looks at the first argument only and before any parsing, so these flags work whatever follows
  // them. A later --help is handled through parse_options and o.help.
  switch (platform::program_flag(args.empty() ? nullptr : args.front().c_str())) {
    case platform::ProgramFlag::help:
      out << usage_text;
      return 0;
    case platform::ProgramFlag::version:
      out << "mktevdb " TEV_VERSION_STRING "\n";
      return 0;
    case platform::ProgramFlag::none:
      break;
  }
  Options o;
  std::string problem = parse_options(args, o);
  if (!problem.empty()) {
    err << "mktevdb: " << problem << "\n" << usage_text;
    return 2;
  }
  if (o.help) {
    out << usage_text;
    return 0;
  }
  // From here problem carries the first failure: each later step runs only while it is empty, so
  // the output directory is not written until every input has been read without error.
  writer::DataSet set;
  TextLog texts;
  if (o.synthetic > 0) {
    set = writer::synthetic_data_set(o.synthetic, o.seed);
  } else {
    problem = read_main_csv(o.main_csv, set, &texts);
    if (problem.empty() && !o.canada_csv.empty()) problem = read_canada_csv(o.canada_csv, set, &texts);
    if (problem.empty() && !o.zip_csv.empty()) {
      // The reader receives only the vector, so the flag is set here. It records that the option
      // was given, not that rows were found; the same holds for the three tables below.
      set.with_zip = true;
      problem = read_zip_csv(o.zip_csv, set.zips);
    }
    if (problem.empty() && !o.xref_csv.empty()) {
      set.with_xref = true;
      problem = read_xref_csv(o.xref_csv, set.xrefs);
    }
    if (problem.empty() && !o.trustee_csv.empty()) {
      set.with_trustees = true;
      problem = read_trustee_csv(o.trustee_csv, set.trustees);
    }
    if (problem.empty() && !o.userdb_csv.empty()) {
      set.with_userdb = true;
      problem = read_userdb_csv(o.userdb_csv, set.users, &texts);
    }
  }
  // Applied after the set is filled, because the synthetic branch assigns a whole new DataSet and
  // would wipe out earlier settings. Without the option, the set keeps the label and description
  // it has.
  if (o.label) set.label = *o.label;
  if (o.description) set.description = *o.description;
  set.part2 = o.part2;
  // Holds back the text about positions so that it follows the summary line on out, and is dropped
  // if a later step fails.
  std::ostringstream positions_line;
  if (problem.empty() && !o.zip_centroids.empty())
    attach_positions(o.zip_centroids, set, positions_line, err, problem);
  if (problem.empty()) {
    writer::WriteResult r = writer::write_data_set(set, o.outdir, install_options(o.outdir, err));
    if (!r.ok) problem = r.message;
  }
  // The exports run after the data set has been written, so a failed export returns 1 with the new
  // set already in place.
  if (problem.empty() && !o.export_csv.empty()) problem = write_main_csv(o.export_csv, set);
  if (problem.empty() && !o.export_zip_csv.empty()) problem = write_zip_csv(o.export_zip_csv, set);
  if (problem.empty() && !o.export_xref_csv.empty()) problem = write_xref_csv(o.export_xref_csv, set);
  // Printed on failure too, ahead of the error message, so the text changes noted before a reader
  // stopped are still shown.
  for (const std::string& note : texts.notes) err << "mktevdb: " << note << "\n";
  if (!problem.empty()) {
    err << "mktevdb: " << problem << "\n";
    return 1;
  }
  // Builds the list of file name endings from the set's flags; with only ZIP texts and
  // cross-references added it reads "TEVDB1-4 Z P PR", as the pairs fill two files.
  std::string files = "TEVDB1-4";
  if (set.with_canada) files += " VE";
  if (set.with_birth) files += " B";
  if (set.with_expiration) files += " X";
  if (set.with_first_licensed) files += " I";
  if (set.with_zip) files += " Z";
  if (set.with_xref) files += " P PR";
  if (set.with_positions) files += " L";
  if (set.with_trustees) files += " T";
  if (set.with_userdb) files += ", USERDB";
  out << "mktevdb: wrote " << o.outdir << ": " << set.main.size() << " main records";
  if (set.with_canada) out << ", " << set.canada.size() << " Canada records";
  if (set.with_zip) out << ", " << set.zips.size() << " ZIP texts";
  if (set.with_xref) out << ", " << set.xrefs.size() << " cross-references";
  if (set.with_trustees) out << ", " << set.trustees.size() << " trustees";
  if (set.with_userdb) out << ", " << set.users.size() << " user entries";
  out << (set.part2 ? ", two-part dictionaries" : "") << " (files " << files << ")\n";
  out << positions_line.str();
  // made_plain and blanked count characters while cut counts texts, so the figures need not add up
  // to texts_changed. Turning small ASCII letters into capitals is in none of the three.
  if (texts.texts_changed > 0) {
    out << "mktevdb: " << texts.texts_changed << " texts cleaned: " << texts.counts.made_plain
        << " characters made plain (accents, ligatures, quotes), " << texts.counts.blanked
        << " characters outside the alphabet made blanks, " << texts.counts.cut
        << " texts cut to their field length\n";
  }
  return 0;
}

}  // namespace tev::mktevdb
