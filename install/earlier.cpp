// Keeping the earlier installation aside; see earlier.h.
#include "install/earlier.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "install/installer_state.h"
#include "install/media_errors.h"
#include "platform/dos_dir.h"
#include "platform/dos_io.h"

namespace tev::install {
namespace {

// The hidden names, as the platform spells them (platform/dos_io.h).
const std::string kKeep = platform::hidden_name("TEVKEEP");
const std::string kBack = platform::hidden_name("TEVBACK");
const std::string kGone = platform::hidden_name("TEVGONE");
const std::string kJournal = platform::hidden_name("NAMES");

std::string in_dest(const std::string& dir) { return state.dest_dir + dir + "\\"; }

// Whether a name listed in a keep directory is one of the earlier files
// (the journal is not, also where the file system does not hide it).
bool kept_file(const platform::DirEntry& f) { return !(f.name == kJournal); }

// A name a journal may give: one file of dest_dir, none of the hidden ones,
// and never the user's own data base, which no run writes.
bool journal_name_ok(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.' || name == "USERDB.DAT") return false;
  if (name == kKeep || name == kBack || name == kGone || name == kJournal) return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

// The complete lines of the journal in `dir`; none when there is none.
std::vector<platform::ShortName> read_journal(const std::string& dir) {
  std::vector<platform::ShortName> names;
  int h = platform::file_open(dir + kJournal, platform::OpenMode::read_text);
  if (h < 0) return names;
  std::string line;
  bool whole = true;  // the piece read begins a line
  while (platform::file_read_line(h, &line, 99)) {
    bool begins = whole;
    whole = !line.empty() && line.back() == '\n';
    // A line cut short by a kill, or longer than any name, with all its
    // pieces, is not taken.
    if (!begins || !whole) continue;
    line.pop_back();
    if (journal_name_ok(line)) names.push_back(line);
  }
  platform::file_close(h);
  return names;
}

void close_journal() {
  if (state.kept.journal < 0) return;
  platform::file_close(state.kept.journal);
  state.kept.journal = -1;
}

bool dir_present(const std::string& dir) {
  std::vector<platform::DirEntry> files;
  return platform::dir_find(dir + "*.*", &files);
}

void remove_file(const std::string& path) {
  platform::file_set_read_only(path, false);
  platform::file_delete(path);
}

// Deletes the files of a hidden directory (its journal too) and the
// directory itself.
void delete_directory(const std::string& dir) {
  std::vector<platform::DirEntry> files;
  if (!platform::dir_find(dir + "*.*", &files)) return;
  for (const platform::DirEntry& f : files) {
    if (kept_file(f)) remove_file(dir + f.name);
  }
  remove_file(dir + kJournal);
  std::string bare = dir.substr(0, dir.size() - 1);
  platform::dir_remove(bare);
}

// .TEVBACK: dest_dir holds only earlier files; the rest go back.
void move_back() {
  std::string back = in_dest(kBack);
  std::vector<platform::DirEntry> files;
  if (!platform::dir_find(back + "*.*", &files)) return;
  for (const platform::DirEntry& f : files) {
    if (kept_file(f)) platform::file_rename(back + f.name, state.dest_dir + f.name);
  }
  remove_file(back + kJournal);
  platform::dir_remove(back.substr(0, back.size() - 1));
}

// The note on the earlier files still in `dir` (a hidden directory of
// dest_dir), or "" when it holds none.
std::string still_kept(const std::string& dir) {
  std::vector<platform::DirEntry> files;
  if (!platform::dir_find(in_dest(dir) + "*.*", &files)) return "";
  std::string names;
  for (const platform::DirEntry& f : files) {
    if (kept_file(f)) names += (names.empty() ? "" : " ") + f.name;
  }
  if (names.empty()) return "";
  return "INSTALL could not put back these files of the earlier installation: " + names + ". They are in " +
         in_dest(dir) + "; the next INSTALL into " + state.dest_dir + " puts them back.";
}

// .TEVKEEP: what the run wrote goes, then the earlier files come back.
void undo_keep() {
  std::string keep = in_dest(kKeep);
  for (const platform::ShortName& name : read_journal(keep)) remove_file(state.dest_dir + name);
  std::vector<platform::DirEntry> files;
  if (platform::dir_find(state.dest_dir + "tevdb*.*", &files)) {
    for (const platform::DirEntry& f : files) remove_file(state.dest_dir + f.name);
  }
  if (platform::dir_find(keep + "*.*", &files)) {
    for (const platform::DirEntry& f : files) {
      if (kept_file(f)) remove_file(state.dest_dir + f.name);
    }
  }
  if (platform::file_rename(keep.substr(0, keep.size() - 1), state.dest_dir + kBack) != 0) return;
  move_back();
}

}  // namespace

void recover_earlier_installation() {
  if (dir_present(in_dest(kBack))) move_back();
  if (dir_present(in_dest(kKeep))) undo_keep();
  if (dir_present(in_dest(kGone))) delete_directory(in_dest(kGone));
  // Earlier files still hidden: nothing may be written over an installation
  // that is not whole.
  for (const std::string& dir : {kKeep, kBack}) {
    std::string note = still_kept(dir);
    if (note.empty()) continue;
    state.kept.unrestored = note;
    report_fatal("Cannot put back the earlier installation from %s", in_dest(dir).c_str());
  }
}

bool open_keep_directory() {
  if (platform::dir_make(state.dest_dir + kBack) != 0) return false;
  state.kept.open = true;
  state.kept.moving = true;
  state.kept.journal = platform::file_create(in_dest(kBack) + kJournal, 0644);
  if (state.kept.journal < 0) {
    report_fatal("Cannot create %s", (in_dest(kKeep) + kJournal).c_str());
  }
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
  const std::vector<platform::ShortName>& w = state.kept.written;
  bool ours = std::find(w.begin(), w.end(), name) != w.end();
  if (!ours && keep_aside(name)) return;
  remove_file(state.dest_dir + name);
}

void journal_name(const std::string& name) {
  const std::vector<platform::ShortName>& w = state.kept.written;
  if (state.kept.journal < 0 || std::find(w.begin(), w.end(), name) != w.end()) return;
  // One write per line, so that a kill leaves whole lines or a cut one.
  std::string line = name + "\r\n";
  if (platform::file_write(state.kept.journal, line.data(), line.size()) != static_cast<long>(line.size())) {
    report_fatal("Cannot write %s", (in_dest(kKeep) + kJournal).c_str());
  }
}

void note_written(const std::string& name) {
  std::vector<platform::ShortName>& w = state.kept.written;
  if (std::find(w.begin(), w.end(), name) == w.end()) w.push_back(name);
}

std::string roll_back_installation() {
  close_journal();
  if (!state.kept.open) return state.kept.unrestored;
  state.kept.open = false;
  if (!state.kept.moving) {
    for (const platform::ShortName& name : state.kept.written) remove_file(state.dest_dir + name);
    undo_keep();
    std::string note = still_kept(kKeep);
    if (!note.empty()) return note;
  } else {
    move_back();
  }
  return still_kept(kBack);
}

void commit_installation() {
  close_journal();
  if (!state.kept.open || state.kept.moving) return;
  state.kept.open = false;
  std::string keep = in_dest(kKeep);
  if (platform::file_rename(keep.substr(0, keep.size() - 1), state.dest_dir + kGone) == 0) {
    delete_directory(in_dest(kGone));
  } else {
    delete_directory(keep);
  }
}

}  // namespace tev::install
