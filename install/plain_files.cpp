// copy_plain_files: the program files of source_dir, copied as they are.
#include <cstring>
#include <vector>

#include "install/check_list.h"
#include "install/destination.h"
#include "install/earlier.h"
#include "install/installer_state.h"
#include "install/media_errors.h"
#include "install/packdb_format.h"
#include "install/written_crc.h"
#include "install/screens.h"
#include "platform/dos_dir.h"
#include "platform/dos_io.h"

namespace tev::install {

bool is_plain_file(const std::string& name) {
  if (name.compare(0, 6, "PACKDB") == 0) return false;
  // The user's own data base is never copied over the user's.
  if (name == "USERDB.DAT") return false;
  // The installer itself: INSTALL.EXE on DOS, INSTALL here.
  return name != "INSTALL.EXE" && name != "INSTALL";
}

namespace {

bool replaced_by_entry(const std::string& name) {
  for (int i = 0; i < state.entry_count; ++i) {
    const ManifestEntry& e = state.entries[i];
    if (installed_name(std::string(e.name, strnlen(e.name, sizeof e.name))) == name) return true;
  }
  return false;
}

}  // namespace

void copy_plain_files() {
  std::vector<platform::DirEntry> files;
  // A source that cannot be searched is one that cannot be read: going on
  // would install without its program files.
  while (!platform::dir_find(state.source_dir + "*.*", &files)) {
    report_retry("Cannot read %s", state.source_dir.c_str());
  }
  for (const platform::DirEntry& f : files) {
    if (!is_plain_file(f.name)) continue;
    show_file_name(f.name);
    verify_listed(f.name);
    std::string from = state.source_dir + f.name;
    std::string to = state.dest_dir + f.name;
    int in;
    while ((in = platform::file_open(from, platform::OpenMode::read)) < 0) {
      report_retry("Cannot open %s", from.c_str());
    }
    // The copy gets the permission bits of its source, so programs stay
    // runnable, and always the owner's write bit: a read-only file of the
    // disk is installed with normal attributes, one the user can replace.
    int mode = platform::file_permissions(in);
    unsigned bits = mode < 0 ? 0644u : static_cast<unsigned>(mode) | 0200u;
    make_room_for(f.name);
    journal_name(f.name);
    int out = platform::file_create(to, bits);
    if (out < 0) report_fatal("Cannot create %s", to.c_str());
    note_written(f.name);
    WrittenCrc written;
    written_start(written);
    for (;;) {
      long got;
      while ((got = platform::far_file_read(in, state.input_buffer, 0, kOutputBytes)) < 0) {
        report_retry("Cannot read %s", from.c_str());
      }
      if (got > 0) {
        long wrote = platform::far_file_write(out, state.input_buffer, 0, static_cast<std::size_t>(got));
        if (wrote != got) report_fatal("Cannot write %s", to.c_str());
        written_put_far(written, state.input_buffer, 0, static_cast<std::size_t>(got));
      }
      check_stop_key();
      add_progress(static_cast<std::uint32_t>(got));
      if (got < static_cast<long>(kOutputBytes)) break;
    }
    platform::file_close(in);
    if (platform::file_close(out) != 0) report_retry("Cannot close %s", to.c_str());
    // A file that an entry replaces later is checked as that entry.
    if (!replaced_by_entry(f.name)) verify_written(f.name, written_size(written), written_value(written));
  }
  show_file_name("");
}

}  // namespace tev::install
