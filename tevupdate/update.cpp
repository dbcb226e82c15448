/*
 * Turns a command line into a rebuilt data set. update_main parses the options and passes them to
 * run_update, which locks the cache, fetches and checks the zips, picks and orders those to apply,
 * and compares that list with the record of the last build. When the record does not match or the
 * set is gone, the zips are unpacked into a work directory and given to the importer. Nothing here
 * writes to the data directory before run_import, so an earlier failure leaves the old set in
 * place; the record follows a successful import, and the reload request comes last.
 */
#include "tevupdate/update.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>
#include <vector>

#include "platform/program_flags.h"
#include "platform/stream_terminal.h"
#include "tevupdate/cache_entry.h"
#include "tevupdate/file_date.h"
#include "tevupdate/reload.h"
#include "tevupdate/zip_check.h"
#include "tools/importer/importer.h"
#include "tools/writer/output_dir.h"


namespace tev::update {

namespace fs = std::filesystem;

namespace {

// This order is carried through sources() and the cached list to the stable sort in run_update, so
// daily files with equal dates are applied in it.
const char* const kDays[] = {"sat", "sun", "mon", "tue", "wed", "thu", "fri"};

// One file of the public sources and where the cache keeps it.
struct Source {
  std::string label;  // "complete/l_amat.zip", as messages name it
  std::string url;
  fs::path file;
  // The three flags tell the kinds apart: the weekly file is uls without daily, a daily file has
  // both, the gazetteer has gazetteer alone and the ISED list has none. run_update finds the ISED
  // file by the absence of the others, so a further kind of source would need those tests changed
  // too.
  bool uls = true;
  bool daily = false;
  bool gazetteer = false;
};

// A cached source ready to be applied.
struct Input {
  Source source;
  // Stays a default CacheEntry when read_cache_entry gives nothing for the zip's .meta.
  CacheEntry entry;
  std::time_t date = -1;  // the file's own date, else Last-Modified
};

std::string join_url(const std::string& base, const std::string& rest) {
  if (!base.empty() && base.back() == '/') return base + rest;
  return base + "/" + rest;
}

fs::path default_cache() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask. With HOME unset or empty as well,
  // the cache lands in ./.cache/tev.
  if (xdg && *xdg == '/') return fs::path(xdg) / "tev";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".cache" / "tev";
}

std::vector<Source> sources(const UpdateOptions& o, const fs::path& cache) {
  std::vector<Source> s;
  // The trailing values fill uls, daily and gazetteer by position, so the order of the fields in
  // Source must not change without these lines.
  s.push_back({"complete/l_amat.zip", join_url(o.uls_base, "complete/l_amat.zip"),
               cache / "uls" / "complete" / "l_amat.zip", true, false});
  for (const char* day : kDays) {
    std::string name = std::string("l_am_") + day + ".zip";
    s.push_back({"daily/" + name, join_url(o.uls_base, "daily/" + name),
                 cache / "uls" / "daily" / name, true, true});
  }
  if (o.canada)
    s.push_back({"amateur_delim.zip", o.ised_url, cache / "ised" / "amateur_delim.zip", false,
                 false});
  if (o.positions)
    s.push_back({"ZCTA gazetteer", o.zip_centroids_url, cache / "census" / "zcta_national.zip",
                 false, false, true});
  return s;
}

// A fresh directory under parent, removed with the object.
struct WorkDir {
  fs::path path;
  explicit WorkDir(const fs::path& parent) {
    std::random_device rd;
    // create_directory returns false for a name that already exists, so a directory left by
    // another run is never taken over; another number is tried, up to 100 times. path stays empty
    // when none could be made, and the caller has to test for that.
    for (int i = 0; i < 100 && path.empty(); ++i) {
      fs::path p = parent / ("work-" + std::to_string(rd()));
      std::error_code ec;
      if (fs::create_directory(p, ec)) path = p;
    }
  }
  ~WorkDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor. Because
    // path is set only for a directory made here, nothing else is removed.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// The key of a data directory in the cache's record of builds.
fs::path built_record(const fs::path& cache, const fs::path& datadir) {
  // The hash only makes a file name of fixed length: 16 hex digits and ".json" take 22 bytes with
  // the terminator. Two directories could share a name, which is why already_built also compares
  // the path stored inside.
  std::size_t h = std::hash<std::string>{}(datadir.string());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016zx.json", h);
  return cache / "built" / buf;
}

nlohmann::json inputs_json(const std::vector<Input>& inputs) {
  // The array keeps the order of inputs, so a comparison of two lists also notices a change in the
  // order of application. A new etag or Last-Modified counts as a change even when the size is the
  // same.
  nlohmann::json list = nlohmann::json::array();
  for (const Input& in : inputs)
    list.push_back({{"file", in.source.label},
                    {"url", in.entry.url},
                    {"etag", in.entry.etag},
                    {"last_modified", in.entry.last_modified},
                    {"size", in.entry.size}});
  return list;
}

bool set_present(const fs::path& datadir) {
  // A missing or unreadable datadir gives an empty iteration through ec, and so false, which leads
  // to a rebuild. The name is compared in capitals, so a set written as tevdb1.dat counts too.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(datadir, ec)) {
    std::string n = e.path().filename().string();
    std::transform(n.begin(), n.end(), n.begin(), ::toupper);
    if (n == "TEVDB1.DAT") return true;
  }
  return false;
}

// True when the set in datadir was built from inputs; *reload_pending
// says whether its TEVAPI still has to be asked to load it.
bool already_built(const fs::path& record, const fs::path& datadir,
                   const std::vector<Input>& inputs, bool* reload_pending) {
  // Each doubt ends in false and so in a rebuild: no record, a record for another directory, other
  // inputs, or a set that has been deleted. *reload_pending is meaningful to the caller only when
  // the result is true.
  std::ifstream in(record);
  if (!in) return false;
  // With exceptions turned off, damaged JSON comes back as a discarded value, which is_object()
  // refuses on the next line.
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object() || j.value("datadir", "") != datadir.string()) return false;
  // Anything but a boolean is read as not pending.
  const nlohmann::json pending = j.value("reload_pending", nlohmann::json(false));
  *reload_pending = pending.is_boolean() && pending.get<bool>();
  return j.value("inputs", nlohmann::json()) == inputs_json(inputs) && set_present(datadir);
}

void record_build(const fs::path& record, const fs::path& datadir,
                  const std::vector<Input>& inputs, bool reload_pending, std::ostream& err) {
  // Writes the record beside its final name and renames it into place, so a reader finds the old
  // record or the new one and not half of one. A failed write costs only a needless rebuild, hence
  // a warning and no error status.
  std::error_code ec;
  fs::create_directories(record.parent_path(), ec);
  nlohmann::json j = {{"datadir", datadir.string()},
                      {"inputs", inputs_json(inputs)},
                      {"reload_pending", reload_pending}};
  fs::path tmp = record;
  tmp += ".new";
  {
    // The inner block closes the stream before the rename. The flush comes before the test because
    // a full disk may show only when the buffered text is written out.
    std::ofstream out(tmp, std::ios::trunc);
    out << j.dump(1) << "\n";
    out.flush();
    if (!out) {
      err << "tevupdate: warning: cannot write " << tmp.string()
          << ": the next run rebuilds the set again\n";
      return;
    }
  }
  fs::rename(tmp, record, ec);
}

// Ends the failure messages up to and including the import's. A failed reload does not get it,
// because the new set is in place by then.
const char kFailTail[] = "; the data set is unchanged";

// Asks the TEVAPI serving datadir to load the new set, and keeps in the
// record whether it still has to be asked.
int reload_and_record(const fs::path& record, const fs::path& datadir,
                      const std::vector<Input>& inputs, std::ostream& out, std::ostream& err) {
  // A refusal leaves the record alone. Both callers come here after reload_pending was recorded as
  // true, so the mark survives and the next run asks again; only success rewrites it as false.
  const bool loaded = ask_reload(datadir, out, err);
  if (loaded) record_build(record, datadir, inputs, false, err);
  return loaded ? 0 : 1;
}

}  // namespace

int parse_update_args(int argc, const char* const* argv, UpdateOptions& o, std::ostream& out,
                      std::ostream& err) {
  CLI::App app{
      "Fetches the FCC ULS amateur licence files (the weekly file and the daily ones) and\n"
      "ISED's Canadian amateur list, and rebuilds the TEV data set in DATADIR from them.\n"
      "Downloads are cached and conditional: a run that finds nothing new rebuilds nothing.\n"
      "A TEVAPI that serves DATADIR is asked to reload the new set.",
      "tevupdate"};
  app.set_version_flag("--version", std::string("tevupdate ") + TEV_VERSION_STRING);
  app.add_option("DATADIR", o.datadir, "the data directory to bring up to date")->required();
  app.add_option("--uls-base", o.uls_base, "base URL of the FCC ULS files")->capture_default_str();
  app.add_option("--ised-url", o.ised_url, "URL of ISED's amateur_delim.zip")->capture_default_str();
  // The switches are negative on the command line but positive in the options, so they are
  // gathered here and turned round after a successful parse.
  bool no_canada = false, no_reload = false, no_positions = false;
  app.add_flag("--no-canada", no_canada, "leave out the Canada data base");
  app.add_option("--zip-centroids-url", o.zip_centroids_url,
                 "URL of the Census Bureau's national ZCTA gazetteer zip (ZIP code positions)")
      ->capture_default_str();
  app.add_flag("--no-zip-centroids", no_positions, "leave out the ZIP code positions");
  app.add_option("--cache", o.cache_dir, "download cache (default $XDG_CACHE_HOME/tev)");
  app.add_flag("--offline", o.offline, "fetch nothing: rebuild from the cache alone");
  app.add_flag("--no-reload", no_reload, "do not ask TEVAPI to reload the new set");
  app.add_option("--wait", o.lock_wait_s,
                 "seconds to wait for another tevupdate run using the same cache")
      ->check(CLI::Range(0, 86400))
      ->capture_default_str();
  app.add_flag("--allow-shrink", o.allow_shrink,
               "accept a set of far fewer licences than the one it replaces");
  app.add_option("--timeout", o.fetch.stall_timeout_s,
                 "seconds without a byte after which a download attempt fails")
      ->check(CLI::Range(1L, 3600L))
      ->capture_default_str();
  app.add_option("--retries", o.fetch.attempts, "attempts per file on a server error")
      ->check(CLI::Range(1, 10))
      ->capture_default_str();
  app.add_option("--retry-pause", o.fetch.retry_pause_s,
                 "seconds before the first retry (doubled for each next one)")
      ->check(CLI::Range(0.0, 600.0))
      ->capture_default_str();
  app.footer("Exit status: 0 rebuilt or already current, 1 failed (the data set as it was), "
             "2 usage error.");
  // CLI11 takes a vector of arguments last one first, so the loop runs backwards and stops before
  // argv[0]: "tevupdate --offline data" gives {"data", "--offline"}. Each spelling that
  // program_flag knows as a request for help becomes --help on the way.
  std::vector<std::string> args;
  for (int i = argc - 1; i > 0; --i) {
    std::string a = argv[i];
    args.push_back(platform::program_flag(a.c_str()) == platform::ProgramFlag::help ? "--help" : a);
  }
  // CallForHelp and CallForVersion are themselves kinds of ParseError in CLI11, so they must be
  // caught first; otherwise asking for help would end as a usage error with status 2.
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    out << app.version() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "tevupdate: " << e.what() << "\n" << "Run with --help for more information.\n";
    return 2;
  }
  o.canada = !no_canada;
  o.positions = !no_positions;
  o.reload = !no_reload;
  return -1;
}

int run_update(const UpdateOptions& o, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  fs::path datadir = fs::absolute(o.datadir, ec);
  fs::path cache = o.cache_dir.empty() ? default_cache() : fs::absolute(o.cache_dir, ec);
  // The directories are made before the lock is taken, since the lock needs the cache directory to
  // exist. Making them is harmless when another run is at work: existing ones are left as they
  // are.
  for (const char* sub : {"uls/complete", "uls/daily", "ised", "census", "built"}) {
    fs::create_directories(cache / sub, ec);
    if (ec) {
      err << "tevupdate: cannot make the cache " << (cache / sub).string() << ": "
          << ec.message() << kFailTail << "\n";
      return 1;
    }
  }
  // Two runs on one cache would fetch into and unzip from the same files:
  // the cache's lock is held for the run.
  writer::HeldDir lock;
  // Built beforehand because it serves twice: take() gets it as the text for a wait that ran out,
  // and the result is compared with it to tell that case from a lock that could not be had at all.
  const std::string busy = cache.string() + ": another tevupdate run is using the cache" + kFailTail +
                           " (run again once it has finished)";
  // The wait goes in as milliseconds; the limit of 86400 s set by the option makes 86,400,000,
  // which fits an int. An empty result means the lock is held, and lock keeps it until run_update
  // returns.
  const std::string locked = lock.take(
      cache.string(), o.lock_wait_s * 1000,
      [&] {
        err << "tevupdate: " << cache.string()
            << ": another tevupdate run is using the cache; waiting for it to finish (up to " << o.lock_wait_s
            << " s)" << std::endl;
      },
      busy);
  if (!locked.empty()) {
    if (locked == busy)
      err << "tevupdate: " << busy << "\n";
    else
      err << "tevupdate: cannot lock the cache " << cache.string() << ": " << locked << kFailTail << "\n";
    return 1;
  }

  // Fetch (unless offline): every file, each checked before it is kept.
  std::vector<Source> all = sources(o, cache);
  if (!o.offline) {
    FetchSettings settings = o.fetch;
    settings.progress_bar = platform::stderr_is_terminal();
    // One failure ends the run, but the files committed before it stay in the cache, so a later
    // run can ask for those conditionally.
    for (const Source& s : all) {
      FetchResult r = fetch(s.url, s.file, s.label, settings, err);
      if (r.outcome == FetchOutcome::failed) {
        err << "tevupdate: " << s.url << ": " << r.error << kFailTail
            << "; try again later, or run with --offline to rebuild from the cache\n";
        return 1;
      }
      if (r.outcome == FetchOutcome::not_modified) {
        err << "tevupdate: " << s.label << ": not modified\n";
        continue;
      }
      // The download waits under the .part name until it passes the check. Only commit_fetch makes
      // it the cached file, so a damaged one is discarded without replacing the copy from an
      // earlier run.
      std::string bad = check_zip(with_suffix(s.file, ".part"));
      if (!bad.empty()) {
        discard_fetch(s.file);
        err << "tevupdate: " << s.url << ": damaged download: " << bad << kFailTail
            << "; try again later\n";
        return 1;
      }
      if (!commit_fetch(s.file, r.entry)) {
        err << "tevupdate: cannot keep " << s.file.string() << " in the cache" << kFailTail
            << "\n";
        return 1;
      }
      err << "tevupdate: " << s.label << ": fetched, " << r.entry.size << " bytes\n";
    }
  }

  // What the cache holds, with the dates the files carry.
  std::vector<Input> cached;
  // Works from what is on disk, not from what was just fetched, so an offline run takes the same
  // path. Files that are absent are skipped here, and the tests below decide which of them the run
  // can do without.
  for (const Source& s : all) {
    if (!fs::exists(s.file, ec)) continue;
    Input in{s, read_cache_entry(with_suffix(s.file, ".meta")).value_or(CacheEntry{}), -1};
    if (s.uls) {
      std::string counts;
      bool found = false;
      // The date inside the counts file is preferred to the server's. The limit of 65,536 bytes
      // keeps an oversized member from being read whole into memory.
      std::string bad = read_small_member(s.file, "counts", 1 << 16, counts, found);
      if (!bad.empty()) {
        err << "tevupdate: " << s.file.string() << ": " << bad << kFailTail
            << "; remove it from the cache and run again\n";
        return 1;
      }
      if (found) in.date = counts_creation_date(counts);
    }
    // Reached with -1 by the files outside the ULS and by ULS zips whose counts file is absent or
    // gave no date.
    if (in.date == -1) in.date = parse_date(in.entry.last_modified);
    cached.push_back(in);
  }
  // weekly points into cached and is used down to the summary, so cached must not grow or be
  // reordered after this.
  auto weekly = std::find_if(cached.begin(), cached.end(),
                             [](const Input& i) { return i.source.uls && !i.source.daily; });
  if (weekly == cached.end()) {
    err << "tevupdate: no weekly file (complete/l_amat.zip) in the cache " << cache.string()
        << kFailTail << (o.offline ? "; run tevupdate without --offline" : "") << "\n";
    return 1;
  }
  // A missing ISED list stops the run, since a set without the Canadian data has to be asked for
  // with --no-canada; a missing gazetteer only brings a warning further down.
  if (o.canada && std::none_of(cached.begin(), cached.end(),
                               [](const Input& i) { return !i.source.uls && !i.source.gazetteer; })) {
    err << "tevupdate: no ISED file (amateur_delim.zip) in the cache" << kFailTail
        << (o.offline ? "; run tevupdate without --offline, or with --no-canada" : "") << "\n";
    return 1;
  }

  // The weekly file, then each newer daily file, oldest first.
  std::vector<Input> apply{*weekly};
  std::vector<Input> dailies, older;
  for (const Input& in : cached) {
    if (!in.source.daily) continue;
    // Without a date on either side the order cannot be known, so the daily file is left out. An
    // undated weekly file therefore leaves out all the daily ones.
    if (in.date == -1 || weekly->date == -1 || in.date <= weekly->date)
      older.push_back(in);
    else
      dailies.push_back(in);
  }
  std::stable_sort(dailies.begin(), dailies.end(),
                   [](const Input& a, const Input& b) { return a.date < b.date; });
  apply.insert(apply.end(), dailies.begin(), dailies.end());
  for (const Input& in : cached)
    if (!in.source.uls) apply.push_back(in);
  if (o.positions && std::none_of(cached.begin(), cached.end(),
                                  [](const Input& i) { return i.source.gazetteer; }))
    err << "tevupdate: no ZCTA gazetteer in the cache: the set is built without ZIP code "
           "positions\n";

  fs::path record = built_record(cache, datadir);
  bool reload_pending = false;
  // Only apply is compared, not older: a daily file that was fetched again but is no newer than
  // the weekly one causes no rebuild. Turning Canada or the positions on or off changes the list,
  // and so does cause one when their files are cached.
  if (already_built(record, datadir, apply, &reload_pending)) {
    out << "tevupdate: " << datadir.string() << " is current (weekly file of "
        << day_text(weekly->date) << ", " << dailies.size()
        << " daily file(s) applied); nothing rebuilt\n";
    // With --no-reload the pending mark is left in the record for a later run.
    if (!reload_pending || !o.reload) return 0;
    out << "tevupdate: the last reload of TEVAPI failed; asking it again\n";
    return reload_and_record(record, datadir, apply, out, err);
  }

  // Unzip what is applied into a work directory of the cache.
  WorkDir work(cache);
  if (work.path.empty()) {
    err << "tevupdate: cannot make a work directory in " << cache.string() << kFailTail << "\n";
    return 1;
  }
  importer::ImportOptions imp;
  imp.outdir = datadir.string();
  imp.progress_terminal = platform::stderr_is_terminal();
  imp.allow_shrink = o.allow_shrink;
  // Numbers the directories, because each ULS zip unpacks files of the same names. A weekly file,
  // two daily ones, the ISED list and the gazetteer give 0-uls, 1-uls, 2-uls, 3-ised and 4-census.
  int n = 0;
  for (const Input& in : apply) {
    fs::path dir = work.path / (std::to_string(n++) + (in.source.uls         ? "-uls"
                                                       : in.source.gazetteer ? "-census"
                                                                             : "-ised"));
    fs::create_directory(dir, ec);
    std::map<std::string, fs::path> found;
    // wanted holds the members the zip must have, members those to be unpacked. Only the first
    // list is tested after the extraction, so a ULS zip without counts or HS.dat is still
    // accepted.
    std::vector<std::string> wanted =
        in.source.uls ? std::vector<std::string>{"HD.dat", "EN.dat", "AM.dat"}
                      : std::vector<std::string>{"amateur_delim.txt"};
    if (in.source.gazetteer) {
      // The national file's text, whatever year its name carries.
      std::string member;
      std::string bad = find_member(in.source.file, ".txt", member);
      if (bad.empty() && member.empty()) bad = "it holds no .txt file";
      if (!bad.empty()) {
        err << "tevupdate: " << in.source.file.string() << ": " << bad << kFailTail
            << "; remove it from the cache and run again\n";
        return 1;
      }
      wanted = {member};
    }
    // The counts file goes along when there is one: the import checks
    // every file against it; so does the licences' history, which dates
    // their first licence.
    std::vector<std::string> members = wanted;
    if (in.source.uls) {
      members.push_back("counts");
      members.push_back("HS.dat");
    }
    std::string bad = extract_members(in.source.file, members, dir, found);
    // extract_members does not count an absent member as an error, so the required ones are looked
    // up in found here. A zip with HD.dat alone gives "it holds no EN.dat AM.dat", the last space
    // being cut off.
    if (bad.empty() && std::any_of(wanted.begin(), wanted.end(),
                                   [&](const std::string& w) { return !found.count(w); })) {
      bad = "it holds no ";
      for (const std::string& w : wanted)
        if (!found.count(w)) bad += w + " ";
      bad.pop_back();
    }
    if (!bad.empty()) {
      err << "tevupdate: " << in.source.file.string() << ": " << bad << kFailTail
          << "; remove it from the cache and run again\n";
      return 1;
    }
    if (in.source.uls)
      imp.uls_dirs.push_back(dir.string());
    else if (in.source.gazetteer)
      imp.zip_centroids = found[wanted[0]].string();
    else
      imp.ised_file = found["amateur_delim.txt"].string();
  }

  // The first step that may change the data directory. Every zip has been unpacked by now, so a
  // damaged one cannot stop the run halfway through the import.
  int rc = importer::run_import(imp, out, err);
  if (rc != 0) {
    err << "tevupdate: the import failed" << kFailTail << "\n";
    return 1;
  }
  // The reload is noted as pending before it is asked for, so a refusal, or a run cut short in
  // between, still leaves the next run knowing that it has to ask.
  record_build(record, datadir, apply, o.reload, err);
  out << "tevupdate: applied " << weekly->source.label << " (" << day_text(weekly->date) << ")";
  for (const Input& in : dailies) out << ", " << in.source.label << " (" << day_text(in.date) << ")";
  for (const Input& in : apply)
    if (!in.source.uls) out << ", " << in.source.label;
  out << "\n";
  if (!older.empty()) {
    out << "tevupdate: not applied, not newer than the weekly file:";
    for (const Input& in : older)
      out << " " << in.source.label << " (" << (in.date == -1 ? "no date" : day_text(in.date))
          << ")";
    out << "\n";
  }
  if (o.reload) return reload_and_record(record, datadir, apply, out, err);
  return 0;
}

int update_main(int argc, char** argv) {
  UpdateOptions o;
  int rc = parse_update_args(argc, argv, o, std::cout, std::cerr);
  // Zero and above are finished runs (help, version, usage error); -1 means go on.
  if (rc >= 0) return rc;
  rc = run_update(o, std::cout, std::cerr);
  // Output to a full disk or a closed pipe may fail only at the flush, so the stream is tested
  // afterwards and a lost summary gives status 1 even when the update itself went well.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tevupdate: cannot write to standard output\n";
    return 1;
  }
  return rc;
}

}  // namespace tev::update
