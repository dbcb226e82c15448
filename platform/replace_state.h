// Whether a data directory holds a data set whose replacement did not finish.
//
// The writers (mktevdb, and what else writes data sets through tools/writer)
// replace a set by renames inside the data directory itself. Before the first
// rename they make the hidden directory ".tevdb-back-TAG", which holds the
// journal of the new names and takes the earlier files as they are moved
// aside; once they all are, it is renamed ".tevdb-old-TAG", the new files
// are moved in, and after the last of them it is renamed ".tevdb-done-TAG"
// and removed. So while an entry ".tevdb-back-..." or ".tevdb-old-..." is in
// the directory, the data files there are neither the earlier set nor the
// new one as a whole (a run is under way, or it was killed): a reader must
// not load them. The next writer run into the directory puts the earlier set
// back before it writes its own. A stage ".tevdb-new-..." or a
// ".tevdb-done-..." left behind does not matter: the data files are whole.
#pragma once

#include <string>

namespace tev::platform {

// Names of the writers' hidden entries: this prefix, then the kind.
inline constexpr char data_set_hidden_prefix[] = ".tevdb-";
inline constexpr char replace_aside_kind[] = "back-";   // earlier files being moved aside
inline constexpr char replace_moving_kind[] = "old-";   // new files being moved in
inline constexpr char replace_done_kind[] = "done-";    // all in; being removed
inline constexpr char replace_stage_kind[] = "new-";    // the new files being written

// True when the host directory holds an unfinished replacement (see above).
// A directory that cannot be listed is not said to hold one: opening its
// files then gives the reader's own message.
bool replace_unfinished(const std::string& host_dir);

// Our message for such a directory, `dir` as the user gave it: which
// directory, and that running mktevdb (or tevupdate) into it again mends it.
std::string replace_unfinished_message(const std::string& dir);

}  // namespace tev::platform
