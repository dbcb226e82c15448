// Replacing the entries of a directory as a whole, or not at all.
//
// The new entries (files, or whole directories) are written into a hidden
// stage directory inside the target itself, so they are on the target's
// file system (a mount point works, and the space comes from the right
// place). Then:
//   1. the earlier entries that the new ones replace are moved by rename into
//      a second hidden directory, PREFIX "back-" TAG, which first gets a
//      journal ".names" listing the new entries;
//   2. that directory is renamed PREFIX "old-" TAG;
//   3. the new entries are moved in by rename;
//   4. it is renamed PREFIX "done-" TAG and removed, and so is the stage.
// The target holds no new entry before step 2 and no earlier one after it,
// but during steps 1 and 3 it holds only some of them: while a "back-" or
// "old-" directory is there, readers must not take what the target holds
// for a set (for data sets they refuse it: platform/replace_state.h). A
// failure at any step undoes every step so far; a run that was killed
// leaves its hidden directories, and the next run (recover_output_dir)
// finishes the undo: "back-" entries go back, the new entries named in an
// "old-" journal are removed before that, "done-" and "new-" directories are
// removed. install_files holds the target's lock (platform/dir_lock.h)
// throughout, so the undo never meets a running writer's entries.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dir_lock.h"
#include "tools/writer/encoding.h"

namespace tev::writer {

using NamedFile = std::pair<std::string, Bytes>;  // upper-case DOS name, content

// How install_files deals with other writers and what it checks last.
struct InstallOptions {
  // The directory is locked (platform/dir_lock.h) from before the recovery
  // to after the last rename; while another writer holds it, this run waits
  // up to this long, then refuses. A file system that cannot lock (some
  // network ones) is written without the lock.
  int lock_wait_ms = 60000;
  // Called once when the run has to wait for another writer.
  std::function<void()> on_wait;
  // Called under the lock once a killed run's leftovers are undone, before
  // anything is staged: the directory holds its earlier set (if any) whole.
  // A message refuses the run (nothing is written), "" lets it go on.
  std::function<std::string(const std::string& outdir)> before_replace;
};

// Puts a data file set into `outdir` (made when missing) as a whole: every
// file of an earlier set (the data file names in any case, and USERDB.DAT
// when the new set has one) is replaced, the user's USERDB.DAT is kept
// otherwise, other files are left alone. A failure leaves the directory as
// it was. "" on success, else the message.
std::string install_files(const std::string& outdir, const std::vector<NamedFile>& files,
                          const InstallOptions& options = {});

// A directory's lock held by one run, from take() to the object's end.
struct HeldDir {
  platform::DirLock lock;
  HeldDir() = default;
  HeldDir(const HeldDir&) = delete;
  HeldDir& operator=(const HeldDir&) = delete;
  ~HeldDir() { platform::unlock_directory(&lock); }
  // Takes it, waiting up to wait_ms while another holds it (on_wait called
  // once when it has to wait). "" when held (or when the file system cannot
  // lock), else the message: `busy` after the wait, or why the directory
  // cannot be locked.
  std::string take(const std::string& dir, int wait_ms, const std::function<void()>& on_wait,
                   const std::string& busy);
};

// Finishes what a killed run with this prefix left in `outdir`. "" or the
// message of a step that could not be undone. The caller holds the
// directory's lock, so that no running writer's entries are taken for a
// killed one's.
std::string recover_output_dir(const std::string& outdir, const std::string& prefix);

// Makes a fresh stage directory PREFIX "new-" TAG inside `outdir` (which
// exists); its path, or "" with *error set.
std::string make_stage_dir(const std::string& outdir, const std::string& prefix, std::string* error);

// Moves the entries `names` of `stage` into `outdir`, replacing the entries
// of `outdir` for which is_old(name) holds (steps 1 to 4 above; the stage is
// removed whatever happens). "" on success, else the message, with
// `outdir` as it was.
std::string replace_from_stage(const std::string& outdir, const std::string& stage,
                               const std::vector<std::string>& names,
                               const std::function<bool(const std::string&)>& is_old);

// Test hooks. The write of the file with this name fails.
void fail_write_of(const std::string& name);
// The rename with this number (from 0, counted over steps 1 to 4 of a
// replacement) fails, or, with `kill`, the run stops there as if the
// process had been killed (nothing undone, nothing removed). -1: off.
void fail_rename_at(int number, bool kill = false);

}  // namespace tev::writer
