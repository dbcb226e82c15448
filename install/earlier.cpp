// Keeping the earlier installation aside; see earlier.h.
#include "install/earlier.h"

#include <algorithm>
#include <vector>

#include "install/installer_state.h"
#include "install/media_errors.h"
#include "platform/dos_dir.h"
#include "platform/dos_io.h"

namespace tev::install {
namespace {

// Moves earlier files aside by renaming and either restores or deletes them, with the directory's
// name recording how far a run has got. A run calls recover_earlier_installation, then
// open_keep_directory, keep_aside for the old data files and earlier_files_kept. While new files
// are written, make_room_for and note_written tell old from new through state.kept.written. The
// run ends in commit_installation or roll_back_installation.
const char kKeep[] = ".TEVKEEP";
const char kBack[] = ".TEVBACK";
const char kGone[] = ".TEVGONE";

std::string in_dest(const char* dir) { return state.dest_dir + dir + "\\"; }

bool dir_present(const std::string& dir) {
  std::vector<platform::DirEntry> files;
  return platform::dir_find(dir + "*.*", &files);
}

void remove_file(const std::string& path) {
  platform::file_set_read_only(path, false);
  platform::file_delete(path);
}

// Deletes the files of a hidden directory and the directory itself.
void delete_directory(const std::string& dir) {
  std::vector<platform::DirEntry> files;
  if (!platform::dir_find(dir + "*.*", &files)) return;
  for (const platform::DirEntry& f : files) remove_file(dir + f.name);
  std::string bare = dir.substr(0, dir.size() - 1);
  platform::dir_remove(bare);
}

// .TEVBACK: dest_dir holds only earlier files; the rest go back.
void move_back() {
  std::string back = in_dest(kBack);
  std::vector<platform::DirEntry> files;
  if (!platform::dir_find(back + "*.*", &files)) return;
  for (const platform::DirEntry& f : files) platform::file_rename(back + f.name, state.dest_dir + f.name);
  platform::dir_remove(back.substr(0, back.size() - 1));
}

// .TEVKEEP: what the run wrote goes, then the earlier files come back.
void undo_keep() {
  std::string keep = in_dest(kKeep);
  std::vector<platform::DirEntry> files;
  if (platform::dir_find(state.dest_dir + "tevdb*.*", &files)) {
    for (const platform::DirEntry& f : files) remove_file(state.dest_dir + f.name);
  }
  if (platform::dir_find(keep + "*.*", &files)) {
    // A name found in .TEVKEEP has its earlier copy there, so the file of that name in dest_dir is
    // the new one.
    for (const platform::DirEntry& f : files) remove_file(state.dest_dir + f.name);
  }
  // The rename comes before the first file returns: a run that still found .TEVKEEP after a kill
  // would delete the data files already restored.
  if (platform::file_rename(keep.substr(0, keep.size() - 1), state.dest_dir + kBack) != 0) return;
  move_back();
}

}  // namespace

void recover_earlier_installation() {
  // .TEVBACK is emptied first because undo_keep needs that name for its own rename.
  if (dir_present(in_dest(kBack))) move_back();
  if (dir_present(in_dest(kKeep))) undo_keep();
  if (dir_present(in_dest(kGone))) delete_directory(in_dest(kGone));
}

bool open_keep_directory() {
  if (platform::dir_make(state.dest_dir + kBack) != 0) return false;
  state.kept.open = true;
  state.kept.moving = true;
  return true;
}

bool keep_aside(const std::string& name) {
  if (!state.kept.open) return false;
  return platform::file_rename(state.dest_dir + name, in_dest(state.kept.moving ? kBack : kKeep) + name) == 0;
}

void earlier_files_kept() {
  if (!state.kept.open || !state.kept.moving) return;
  std::string back = in_dest(kBack);
  if (platform::file_rename(back.substr(0, back.size() - 1), state.dest_dir + kKeep) != 0) {
    report_fatal("Cannot create %s", (state.dest_dir + kKeep).c_str());
  }
  state.kept.moving = false;
}

void make_room_for(const std::string& name) {
  const std::vector<std::string>& w = state.kept.written;
  // A file written by this run must not be kept aside, or it would take the place of the earlier
  // copy. A second write of the same name therefore deletes the first.
  bool ours = std::find(w.begin(), w.end(), name) != w.end();
  if (!ours && keep_aside(name)) return;
  remove_file(state.dest_dir + name);
}

void note_written(const std::string& name) {
  std::vector<std::string>& w = state.kept.written;
  if (std::find(w.begin(), w.end(), name) == w.end()) w.push_back(name);
}

void roll_back_installation() {
  if (!state.kept.open) return;
  // Cleared before the work, so a second call returns at once.
  state.kept.open = false;
  if (state.kept.moving) {
    move_back();
    return;
  }
  // New files without an earlier counterpart may match neither search in undo_keep; only this list
  // names them.
  for (const std::string& name : state.kept.written) remove_file(state.dest_dir + name);
  undo_keep();
}

void commit_installation() {
  if (!state.kept.open || state.kept.moving) return;
  state.kept.open = false;
  std::string keep = in_dest(kKeep);
  // Renamed before deleting, so that a kill halfway leaves a directory to be deleted, not a partly
  // emptied .TEVKEEP to be restored.
  if (platform::file_rename(keep.substr(0, keep.size() - 1), state.dest_dir + kGone) == 0) {
    delete_directory(in_dest(kGone));
  } else {
    delete_directory(keep);
  }
}

}  // namespace tev::install
