// write_data_set: checks the whole set in memory, builds every file, and
// only then puts them into the directory.
#include <cstdio>

#include "tools/writer/layout.h"
#include "tools/writer/location_file.h"
#include "tools/writer/option_files.h"
#include "tools/writer/output_dir.h"
#include "tools/writer/prepare.h"
#include "tools/writer/tevdb_writer.h"
#include "tools/writer/text_form.h"
#include "tools/writer/trustee_file.h"

namespace tev::writer {
namespace {

// Returns the message for the first header value that fails, or an empty string. An empty label is
// refused, while an empty description passes.
std::string check_header_texts(const DataSet& set) {
  if (set.label.empty() || set.label.size() > 9) {
    return "label: " + quoted(set.label) + " must be 1 to 9 characters";
  }
  for (char c : set.label) {
    // Bytes 32 to 126 pass. Through the cast a byte such as 0xE9 counts as 233 whether or not
    // plain char is signed, and is refused.
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
      return "label: " + quoted(set.label) + " holds a character that is not printable";
    }
  }
  if (set.description.size() > 24) {
    return "description: " + quoted(set.description) + " is longer than 24 characters";
  }
  for (char c : set.description) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
      return "description: " + quoted(set.description) + " holds a character that is not printable";
    }
  }
  if (set.version != 1 && set.version != 2) {
    return "version: " + std::to_string(set.version) + " is not 1 or 2";
  }
  return "";
}

// Runs every step that can return a message before the first file is added, so on failure files is
// still as the caller passed it. The order of the steps decides which message is returned when
// several parts of the set are bad.
std::string build_files(const DataSet& set, std::vector<NamedFile>& files) {
  std::string err = check_header_texts(set);
  if (!err.empty()) return err;

  PreparedBase main;
  if (!(err = prepare_base(set.main, false, main)).empty()) return err;
  BuiltBase base;
  if (!(err = build_base(main, false, set.part2, base)).empty()) return err;

  // Declared outside the block because canada_base is needed again when the files are collected;
  // without Canada records both stay unused.
  PreparedBase canada;
  BuiltBase canada_base;
  if (set.with_canada) {
    if (!(err = prepare_base(set.canada, true, canada)).empty()) return err;
    if (!(err = build_base(canada, true, false, canada_base)).empty()) return err;
  }
  // In the checks below, a flag that is off short-circuits the condition: the builder is not
  // called, its texts go unchecked and its buffer stays empty.
  Bytes zip, forward, reverse, users, positions, trustees;
  if (set.with_zip && !(err = zip_file(set, zip)).empty()) return err;
  if (set.with_xref && !(err = xref_files(set, forward, reverse)).empty()) return err;
  if (set.with_userdb && !(err = userdb_file(set, users)).empty()) return err;
  if (set.with_positions && !(err = location_file(set, positions)).empty()) return err;
  if (set.with_trustees && !(err = trustee_file(set, trustees)).empty()) return err;

  // These four files belong to every set; the ones after them depend on the flags.
  files.emplace_back("TEVDB1.DAT", record_file(set, base));
  files.emplace_back("TEVDB2.DAT", dictionary_file(set, base));
  files.emplace_back("TEVDB3.DAT", call_index_file(set, base));
  files.emplace_back("TEVDB4.DAT", name_index_file(set, base));
  if (set.with_canada) files.emplace_back("TEVDBVE.DAT", canada_file(set, canada_base));
  // The date files are built from the prepared main records, not from base, so main has to stay
  // intact until here.
  if (set.with_birth) files.emplace_back("TEVDBB.DAT", date_file(set, main, DateFile::birth));
  if (set.with_expiration) files.emplace_back("TEVDBX.DAT", date_file(set, main, DateFile::expiration));
  if (set.with_first_licensed) files.emplace_back("TEVDBI.DAT", date_file(set, main, DateFile::first_licensed));
  // Each option buffer is moved under the same flag that filled it and is not read afterwards.
  if (set.with_zip) files.emplace_back("TEVDBZ.DAT", std::move(zip));
  if (set.with_xref) {
    files.emplace_back("TEVDBP.DAT", std::move(forward));
    files.emplace_back("TEVDBPR.DAT", std::move(reverse));
  }
  if (set.with_positions) files.emplace_back("TEVDBL.DAT", std::move(positions));
  if (set.with_trustees) files.emplace_back("TEVDBT.DAT", std::move(trustees));
  if (set.with_userdb) files.emplace_back("USERDB.DAT", std::move(users));
  return "";
}

}  // namespace

WriteResult write_data_set(const DataSet& set, const std::string& outdir, const InstallOptions& options) {
  WriteResult result;
  std::vector<NamedFile> files;
  std::string err = build_files(set, files);
  // Installing starts only when building gave no message, so a rejected set does not touch outdir.
  // A failed install reports through the same err, which keeps message empty exactly when ok is
  // true.
  if (err.empty()) err = install_files(outdir, files, options);
  result.ok = err.empty();
  result.message = err;
  return result;
}

}  // namespace tev::writer
