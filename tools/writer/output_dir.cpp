// Stage directory, journal, renames and their undo; see output_dir.h.
#include "tools/writer/output_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <system_error>
#include <thread>

#include "platform/dir_lock.h"
#include "platform/replace_state.h"

namespace tev::writer {
namespace fs = std::filesystem;

namespace {

std::string failing_name;
int failing_rename = -1;
bool failing_rename_kills = false;
int rename_count = 0;

const char kJournal[] = ".names";
// The kinds of hidden entries, shared with the readers' check.
const std::string kAside = platform::replace_aside_kind;
const std::string kMoving = platform::replace_moving_kind;
const std::string kDone = platform::replace_done_kind;
const std::string kStage = platform::replace_stage_kind;
const char* const kSetPrefix = platform::data_set_hidden_prefix;

const char* const set_names[] = {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT",
                                 "TEVDBVE.DAT", "TEVDBB.DAT", "TEVDBX.DAT", "TEVDBI.DAT",
                                 "TEVDBP.DAT", "TEVDBPR.DAT", "TEVDBZ.DAT", "TEVDBL.DAT",
                                 "TEVDBT.DAT"};

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// Closes the stream before testing it, so an error while the last buffered bytes are flushed also
// counts as a failed write. The test hook acts once the file is open, so a simulated failure
// leaves an empty file for the caller to clear.
bool write_file(const fs::path& path, const Bytes& data, const std::string& name) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  if (name == failing_name) return false;
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

enum class Step { done, failed, killed };

// One counted rename of a replacement.
Step counted_rename(const fs::path& from, const fs::path& to, std::error_code& ec) {
  // Numbers run through the whole replacement, the directory's own renames included. With two
  // earlier and two new entries, 0 and 1 move the earlier ones aside, 2 turns back- into old-, 3
  // and 4 bring in the new ones and 5 makes done-. The undo is not counted.
  int number = rename_count++;
  if (number == failing_rename) {
    if (failing_rename_kills) return Step::killed;
    ec = std::make_error_code(std::errc::operation_not_permitted);
    return Step::failed;
  }
  fs::rename(from, to, ec);
  return ec ? Step::failed : Step::done;
}

std::vector<std::string> read_journal(const fs::path& dir) {
  std::vector<std::string> names;
  std::ifstream in(dir / kJournal);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// "back-": the target holds no new entry; every entry goes back.
std::string move_back(const fs::path& target, const fs::path& back) {
  std::error_code ec;
  std::string failed;
  // Collect the paths before renaming, since moving entries out during the listing would change
  // the directory under the iterator.
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(back, ec)) entries.push_back(e.path());
  for (const fs::path& p : entries) {
    if (p.filename() == kJournal) continue;
    std::error_code rec;
    fs::rename(p, target / p.filename(), rec);
    if (rec) failed = (target / p.filename()).string() + ": cannot move back: " + rec.message();
  }
  // After a failed move the directory and its journal stay, so a later recovery finds the back-
  // name and tries again with what is left. The journal is removed separately because fs::remove
  // deletes only an empty directory.
  if (!failed.empty()) return failed;
  fs::remove(back / kJournal, ec);
  fs::remove(back, ec);
  return ec ? back.string() + ": cannot remove: " + ec.message() : "";
}

// "old-": the new entries named in the journal go, then as "back-".
std::string undo_old(const fs::path& target, const fs::path& old, const fs::path& back) {
  std::error_code ec;
  for (const std::string& name : read_journal(old)) {
    // Only plain visible names are removed: a slash would lead away from the target's own entries,
    // and a leading dot could name a hidden directory. A listed entry that was never moved in is
    // no error, as remove_all reports none for a missing path.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') continue;
    fs::remove_all(target / name, ec);
    if (ec) return (target / name).string() + ": cannot remove: " + ec.message();
  }
  // Taking the back- name again records that the new entries are gone. If the run dies inside
  // move_back, the next recovery does not go through the journal a second time, which would delete
  // earlier entries already restored under the same names.
  fs::rename(old, back, ec);
  if (ec) return old.string() + ": cannot rename: " + ec.message();
  return move_back(target, back);
}

std::string unique_tag() {
  std::random_device seed;
  std::mt19937 rng(seed());
  return std::to_string(rng() % 1000000000u);
}

}  // namespace

void fail_write_of(const std::string& name) { failing_name = name; }

void fail_rename_at(int number, bool kill) {
  failing_rename = number;
  failing_rename_kills = kill;
}

std::string recover_output_dir(const std::string& outdir, const std::string& prefix) {
  const fs::path target(outdir);
  std::error_code ec;
  std::vector<std::string> hidden;
  for (const auto& e : fs::directory_iterator(target, ec)) {
    std::string n = e.path().filename().string();
    if (n.compare(0, prefix.size(), prefix) == 0) hidden.push_back(n.substr(prefix.size()));
  }
  if (ec) return "";
  std::sort(hidden.begin(), hidden.end());
  std::string result;
  auto keep_first = [&](const std::string& m) {
    if (result.empty()) result = m;
  };
  // Undo first ("back-", "old-"), then clear away ("done-", "new-").
  for (const std::string& h : hidden) {
    // Splits what follows the prefix into kind and tag: back-123 gives back- and 123. Without a
    // hyphen npos + 1 wraps to 0, so the kind is empty and the entry is passed over.
    std::string kind = h.substr(0, h.find('-') + 1);
    std::string tag = h.substr(kind.size());
    if (kind == kMoving) {
      keep_first(undo_old(target, target / (prefix + h), target / (prefix + kAside + tag)));
    } else if (kind == kAside) {
      if (fs::exists(target / (prefix + h), ec)) keep_first(move_back(target, target / (prefix + h)));
    }
  }
  for (const std::string& h : hidden) {
    if (h.compare(0, kDone.size(), kDone) == 0 || h.compare(0, kStage.size(), kStage) == 0) {
      fs::remove_all(target / (prefix + h), ec);
      if (ec) keep_first((target / (prefix + h)).string() + ": cannot remove: " + ec.message());
    }
  }
  return result;
}

std::string make_stage_dir(const std::string& outdir, const std::string& prefix, std::string* error) {
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path stage = fs::path(outdir) / (prefix + kStage + unique_tag());
    // create_directory returns false without an error when the directory already exists, so a tag
    // in use leads to another attempt, while a real error ends the loop at once.
    if (fs::create_directory(stage, ec)) return stage.string();
    if (ec) {
      *error = stage.string() + ": cannot create temporary directory: " + ec.message();
      return "";
    }
  }
  *error = outdir + ": cannot create temporary directory: name in use";
  return "";
}

std::string replace_from_stage(const std::string& outdir, const std::string& stage_text,
                               const std::vector<std::string>& names,
                               const std::function<bool(const std::string&)>& is_old) {
  const fs::path target(outdir), stage(stage_text);
  const std::string stage_name = stage.filename().string();
  // Takes prefix and tag back out of the stage's name, so that the hidden directories of one run
  // share a tag: new-42 goes with back-42, old-42 and done-42.
  const std::string prefix = stage_name.substr(0, stage_name.find(kStage));
  const std::string tag = stage_name.substr(prefix.size() + kStage.size());
  const fs::path back = target / (prefix + kAside + tag);
  const fs::path old = target / (prefix + kMoving + tag);
  const fs::path done = target / (prefix + kDone + tag);
  std::error_code ec;
  rename_count = 0;
  // The directory's current name decides the undo: under old the target may hold new entries,
  // which must go first; under back it holds none. If the undo fails as well, its message is added
  // in brackets.
  auto give_up = [&](const std::string& message, const fs::path& undo_from) {
    std::error_code e2;
    std::string undo = undo_from == old ? undo_old(target, old, back) : move_back(target, back);
    fs::remove_all(stage, e2);
    return undo.empty() ? message : message + " (" + undo + ")";
  };

  // The earlier entries, found by name.
  std::vector<fs::path> earlier;
  for (const auto& e : fs::directory_iterator(target, ec)) {
    std::string n = e.path().filename().string();
    if (!n.empty() && n[0] != '.' && is_old(n)) earlier.push_back(e.path().filename());
  }
  if (ec) {
    fs::remove_all(stage, ec);
    return outdir + ": cannot list: " + ec.message();
  }
  // directory_iterator lists in no specified order; sorting makes the rename numbers repeatable
  // for fail_rename_at.
  std::sort(earlier.begin(), earlier.end());

  // 1. The journal, then the earlier entries aside.
  fs::create_directory(back, ec);
  if (!ec) {
    std::ofstream journal(back / kJournal, std::ios::trunc);
    for (const std::string& n : names) journal << n << "\n";
    // The journal has to be complete before the first move, because undo_old learns from it alone
    // which new entries to remove. Testing after close catches late write errors too.
    journal.close();
    if (!journal) ec = std::make_error_code(std::errc::io_error);
  }
  if (ec) {
    std::string message = back.string() + ": cannot create temporary directory: " + ec.message();
    return give_up(message, back);
  }
  for (const fs::path& n : earlier) {
    Step s = counted_rename(target / n, back / n, ec);
    if (s == Step::killed) return "killed";
    if (s == Step::failed) return give_up((target / n).string() + ": cannot move aside: " + ec.message(), back);
  }
  // 2. From here on the target holds only new entries.
  Step s = counted_rename(back, old, ec);
  if (s == Step::killed) return "killed";
  if (s == Step::failed) return give_up(back.string() + ": cannot rename: " + ec.message(), back);
  // 3. The new entries in.
  for (const std::string& n : names) {
    // These moves must wait for the old- name. Under back- an undo would not delete new entries,
    // so those without an earlier counterpart would stay in the target beside the restored set.
    s = counted_rename(stage / n, target / n, ec);
    if (s == Step::killed) return "killed";
    if (s == Step::failed) return give_up((target / n).string() + ": cannot move into place: " + ec.message(), old);
  }
  // 4. The earlier entries go for good.
  s = counted_rename(old, done, ec);
  if (s == Step::killed) return "killed";
  if (s == Step::failed) return give_up(old.string() + ": cannot rename: " + ec.message(), old);
  // The rename to done- has made the new set final: recovery deletes such a directory and never
  // moves its content back. Errors of these two removals are ignored, since the next recovery
  // clears the leftovers.
  fs::remove_all(done, ec);
  fs::remove_all(stage, ec);
  return "";
}

std::string HeldDir::take(const std::string& dir, int wait_ms, const std::function<void()>& on_wait,
                          const std::string& busy) {
  // The steady clock keeps the deadline independent of changes to the system time. The lock is
  // tried before the deadline is tested, so a wait_ms of 0 still gives one attempt.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  bool said = false;
  for (;;) {
    std::string message;
    switch (platform::try_lock_directory(dir, &lock, &message)) {
      case platform::DirLockResult::locked:
      case platform::DirLockResult::unsupported:
        return "";
      case platform::DirLockResult::failed:
        return message;
      case platform::DirLockResult::busy:
        break;
    }
    if (!said && on_wait) on_wait();
    said = true;
    if (std::chrono::steady_clock::now() >= give_up) return busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string install_files(const std::string& outdir, const std::vector<NamedFile>& files,
                          const InstallOptions& options) {
  std::error_code ec;
  fs::path target = fs::path(outdir);
  // A path ending in a slash, such as out/, has an empty last component; parent_path turns it into
  // out.
  if (target.filename().empty()) target = target.parent_path();
  if (fs::exists(target, ec) && !fs::is_directory(target, ec)) {
    return outdir + ": exists and is not a directory";
  }
  const bool existed = fs::exists(target, ec);
  fs::create_directories(target, ec);
  if (ec) return outdir + ": cannot create directory: " + ec.message();
  auto fail = [&](const std::string& message) {
    std::error_code e2;
    if (!existed) fs::remove(target, e2);  // only when still empty
    return message;
  };
  HeldDir held;
  std::string err = held.take(target.string(), options.lock_wait_ms, options.on_wait,
                              target.string() + ": another mktevdb run is writing into it; nothing written "
                                                "(run again once it has finished)");
  if (!err.empty()) return fail(err);
  err = recover_output_dir(target.string(), kSetPrefix);
  if (!err.empty()) return fail(err);
  if (options.before_replace && !(err = options.before_replace(target.string())).empty()) return fail(err);

  std::string stage = make_stage_dir(target.string(), kSetPrefix, &err);
  if (stage.empty()) return fail(err);
  std::vector<std::string> names;
  for (const NamedFile& f : files) {
    // The earlier files are still untouched here, so a failed write needs only the stage removed.
    if (!write_file(fs::path(stage) / f.first, f.second, f.first)) {
      fs::remove_all(stage, ec);
      return fail((target / f.first).string() + ": cannot write file");
    }
    names.push_back(f.first);
  }
  // Holds the fixed names as well as the new ones, so an earlier TEVDBZ.DAT is moved out even when
  // the new set brings none; otherwise files of two sets would be mixed.
  std::set<std::string> replaced(std::begin(set_names), std::end(set_names));
  for (const std::string& n : names) replaced.insert(upper(n));  // USERDB.DAT when the set has one
  err = replace_from_stage(target.string(), stage, names,
                           [&](const std::string& n) { return replaced.count(upper(n)) > 0; });
  return err.empty() ? "" : fail(err);
}

}  // namespace tev::writer
