// mkpackdb, the distribution packer:
//
//   mkpackdb [--disk-size BYTES] DATADIR DISTDIR PROGRAMFILE...
//
// writes the disk directories DISTDIR/DISK1, DISTDIR/DISK2, ... of a
// distribution that INSTALL installs: on disk 1 the program files (TEV.EXE
// among them), the data files carried plain and PACKDB.01, which begins with
// the manifest; the packed data run on through PACKDB.02, ... one file per
// disk, split wherever a disk fills. At most five data files go into the
// packed data: TEVDB2.DAT in the split form, and of the others at most four,
// each packed (or stored, when packing does not make it smaller); the rest
// are plain files on disk 1. Of all such choices the one that makes the
// smallest distribution (then the fewest entries) and leaves disk 1 room for
// the program files, the plain files and the manifest block is taken.
// USERDB.DAT is never shipped (the user's own file survives an
// installation). A disk of BYTES holds BYTES / 512 allocation units of 512
// bytes, and every file takes whole units. Every entry is unpacked again in memory and compared, then the
// whole distribution is read back as INSTALL would read it; the disks are
// written into a temporary directory and moved into place only when all of
// that succeeded.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tev::mkpackdb {

inline constexpr std::uint64_t kDefaultDiskSize = 1457664;

struct Options {
  std::uint64_t disk_size = kDefaultDiskSize;
  std::string data_dir;
  std::string dist_dir;
  std::vector<std::string> program_files;
  // Tests: the write of file number n (from 0) of the distribution fails.
  int fail_write_at = -1;
};

// Parses the arguments after the program name. False with a message.
bool parse_options(const std::vector<std::string>& args, Options* options, std::string* error);

// Builds the distribution; the report goes to out, refusals and failures
// (one line each, beginning with "mkpackdb: ") to err. Exit code: 0 done,
// 1 refused or failed, 2 bad command line.
int run_mkpackdb(const Options& options, std::ostream& out, std::ostream& err);

// The whole program: options, run.
int mkpackdb_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tev::mkpackdb
