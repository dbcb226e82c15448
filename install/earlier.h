// The earlier installation is kept until the new one has completed.
//
// Before anything in dest_dir is replaced, the files that the installation
// replaces (the earlier data files "tevdb*.*", and each program file just
// before a new copy of it is written) are moved by rename into a hidden
// directory of dest_dir (same drive: nothing is copied, no space is taken).
// It is made as .TEVBACK, takes the earlier data files and only then is
// renamed .TEVKEEP; while .TEVKEEP exists, every "tevdb*.*" file of dest_dir
// and every file named like one inside it was written by the present run.
//
// - A run that stops or fails rolls back: it removes what it wrote, renames
//   .TEVKEEP to .TEVBACK (from then on the files of dest_dir are the earlier
//   ones), moves every file back and removes .TEVBACK.
// - A run that completes renames .TEVKEEP to .TEVGONE and deletes it with
//   the earlier files.
// - Before the run creates a file in dest_dir it notes the name in the
//   journal .NAMES of the keep directory (one name and CR LF a line; a line
//   cut short by a kill is not taken), so that the files it wrote are known
//   also when they had no earlier copy (new program files, a destination
//   that held no installation).
// - A run that was killed leaves one of the three directories; the next run
//   into the same destination finishes what it did (.TEVKEEP rolled back:
//   the names of its journal and the data files go, the earlier files come
//   back; .TEVBACK moved back; .TEVGONE deleted) before it looks for an
//   earlier installation.
#pragma once

#include <string>

namespace tev::install {

// Finishes what a killed run left in dest_dir. Earlier files that cannot
// be put back end the run in a fatal box ("Cannot put back the earlier
// installation from %s"), and roll_back_installation then names them.
void recover_earlier_installation();

// Makes the keep directory; false when it cannot be made.
bool open_keep_directory();

// Moves dest_dir + name into the keep directory; false on failure (also
// when there is no such file).
bool keep_aside(const std::string& name);

// The earlier data files are all kept aside: from here on, what the run
// writes is told apart from them by name.
void earlier_files_kept();

// Gets dest_dir + name out of the way of a new file of that name: kept aside
// when it is an earlier file, else deleted (failure ignored). Clears the
// read-only attribute of what it deletes.
void make_room_for(const std::string& name);

// Notes in the journal a file this run is about to create in dest_dir
// (after make_room_for, before the create). A journal that cannot be
// written is a fatal "Cannot write".
void journal_name(const std::string& name);

// Notes a file this run created in dest_dir.
void note_written(const std::string& name);

// Removes what this run wrote and puts the earlier files back (nothing to
// do when nothing was kept aside). Returns "" when every earlier file is
// back, else a note of ours that names the files that could not be put
// back (by this run, or by its recovery of a killed one) and the hidden
// directory that holds them.
std::string roll_back_installation();

// Deletes the earlier files for good.
void commit_installation();

}  // namespace tev::install
