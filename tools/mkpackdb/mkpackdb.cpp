// The distribution packer (see mkpackdb.h).
#include "tools/mkpackdb/mkpackdb.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <system_error>

#include "install/crc32.h"
#include "install/packdb_format.h"
#include "platform/program_flags.h"
#include "tools/mkpackdb/distribution_read.h"
#include "tools/mkpackdb/dos_name.h"
#include "tools/mkpackdb/entry_decode.h"
#include "tools/mkpackdb/entry_encode.h"
#include "tools/writer/output_dir.h"

namespace tev::mkpackdb {

using namespace tev::install;
namespace fs = std::filesystem;
using tev::writer::make_stage_dir;
using tev::writer::recover_output_dir;
using tev::writer::replace_from_stage;

namespace {

constexpr const char* kUsage =
    "usage: mkpackdb [--disk-size BYTES] DATADIR DISTDIR PROGRAMFILE...";

constexpr const char* kHelp =
    "\n"
    "Writes a distribution for INSTALL into DISTDIR/DISK1, DISTDIR/DISK2, ...:\n"
    "the data file set of DATADIR (TEVDB1.DAT to TEVDB4.DAT and the optional\n"
    "files; USERDB.DAT is never shipped) and the program files, among them\n"
    "TEV.EXE and normally INSTALL, each keeping its permission bits.\n"
    "\n"
    "  --disk-size BYTES  size of one disk (default 1457664, a 1.44 MB floppy)\n"
    "  --help, -h, /?     this text\n"
    "  --version          the version of TEV\n"
    "\n"
    "Disk 1 also gets PACKDB.CRC, the size and CRC-32 of every file INSTALL\n"
    "leaves and of every PACKDB file, which INSTALL checks. Earlier DISKn\n"
    "directories are replaced as a whole; a failure leaves DISTDIR as it was.\n"
    "Exit status 0 done, 1 refused or failed, 2 bad command line.\n";

// It gets no line in its own text, since a file cannot hold its own CRC. The name begins with
// PACKDB, so no program file can take it: run_mkpackdb refuses such names.
constexpr const char* kCheckFile = "PACKDB.CRC";
// recover_output_dir and make_stage_dir must both be given this prefix, so that a later run can
// tell a stage left behind from other directories in DISTDIR.
constexpr const char* kStagePrefix = ".mkpackdb-";
// The longest line of the check file: CRC, size, an 8.3 name, CR LF.
constexpr std::uint64_t kCheckLineMax = 8 + 1 + 10 + 1 + 12 + 2;

// Mode 0644. It is the default of Item and of Writer::write, so data files, the check file and the
// PACKDB files get it whatever the bits of their sources.
const fs::perms kDataPerms = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read | fs::perms::others_read;

// The data file set in the order the manifest lists what it carries.
const char* const kDataFiles[] = {"TEVDB1.DAT", "TEVDB2.DAT",  "TEVDB3.DAT", "TEVDB4.DAT",
                                  "TEVDBVE.DAT", "TEVDBB.DAT", "TEVDBX.DAT", "TEVDBI.DAT",
                                  "TEVDBP.DAT",  "TEVDBPR.DAT", "TEVDBZ.DAT", "TEVDBL.DAT",
                                  "TEVDBT.DAT"};
// Compared with the index into kDataFiles, so the files that must exist have to stay the first
// entries of that array.
constexpr int kRequiredFiles = 4;  // TEVDB1.DAT to TEVDB4.DAT
constexpr const char* kSplitFile = "TEVDB2.DAT";
constexpr const char* kUserDb = "USERDB.DAT";
// Checked twice in run_mkpackdb: once to end the sizing loop and once to refuse the result.
constexpr int kMaxDisks = 99;

// How a file travels. The first three kinds are ordinary files on disk 1, the last three are
// entries in the packed data. The installer is kept apart from the programs because INSTALL does
// not install itself: it gets no check line and is not compared on reading back.
enum class Carry { program, installer, plain, stored, packed, split };

const char* carry_text(Carry c) {
  switch (c) {
    case Carry::program: return "program";
    case Carry::installer: return "installer";
    case Carry::plain: return "plain";
    case Carry::stored: return "stored";
    case Carry::packed: return "packed";
    case Carry::split: return "split";
  }
  // Reached only by a value without a case above. With no default in the switch, compilers can
  // point out a kind that was added without its text.
  return "";
}

// One file to ship, with its content held in memory from reading to the report. The order of the
// items matters: it becomes the order of the manifest, of the packed data, of the check lines and
// of the report.
struct Item {
  std::string name;  // upper case, as installed
  fs::path source;
  fs::perms perms = kDataPerms;  // a program file keeps those of its source
  Bytes bytes;
  Carry carry = Carry::plain;
  Bytes entry;       // the entry in the packed data (stored, packed, split)
  // Made once and kept beside entry, because the choice of what goes packed may run several rounds
  // and clears entry at the start of each.
  Bytes candidate;   // the packed entry, when packing was tried
};

bool in_packed_data(Carry c) { return c == Carry::stored || c == Carry::packed || c == Carry::split; }

// Space taken in whole 512-byte units: 513 bytes count as 1024, 512 stay 512.
std::uint64_t on_disk(std::uint64_t n) { return round_to_block(n); }

// An empty whole reads as 100.0%, which avoids dividing by zero when no data were carried.
std::string percent(std::uint64_t part, std::uint64_t whole) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", whole == 0 ? 100.0 : 100.0 * part / whole);
  return buf;
}

// Needs DISK and at least one digit, in capitals: DISK1 and DISK12 match, DISK and DISKS do not.
// replace_from_stage gets it to pick the earlier directories, so it must also match numbers beyond
// the new set, such as an old DISK5 when three disks are written now.
bool is_disk_dir_name(const std::string& n) {
  if (n.size() < 5 || n.compare(0, 4, "DISK") != 0) return false;
  return std::all_of(n.begin() + 4, n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Writes the files of the stage and numbers the writes from 0. The write whose number equals
// fail_at fails on purpose before its file is opened; -1 matches none. run_mkpackdb sets it from
// fail_write_at, which lets the cleanup paths be exercised.
struct Writer {
  int count = 0;
  int fail_at = -1;
  bool write(const fs::path& p, const std::uint8_t* data, std::size_t n, fs::perms perms = kDataPerms) {
    if (count++ == fail_at) return false;
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    if (!o) return false;
    o.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    // Closing flushes the buffer, so the state is tested only afterwards; a disk that fills up at
    // the last flush would otherwise pass as written.
    o.close();
    if (!o.good()) return false;
    std::error_code ec;
    // Set explicitly after writing, so the bits do not depend on the umask of the process.
    fs::permissions(p, perms, fs::perm_options::replace, ec);
    return !ec;
  }
};

// One line of the check file.
std::string check_line(const std::string& name, const Bytes& bytes) {
  char line[64];
  // 64 characters are enough: 8 for the CRC, up to 20 for the size, 12 for an 8.3 name, two
  // spaces, CR LF and the final zero make 45.
  std::snprintf(line, sizeof line, "%08X %zu %s\r\n",
                static_cast<unsigned>(crc32_update(0, bytes.data(), bytes.size())), bytes.size(), name.c_str());
  return line;
}

}  // namespace

// Fills o from the arguments, or returns false with a message in error. --disk-size is recognised
// in any position, even after operands. Any other word that starts with a dash is an unknown
// option only before the first operand; after it, the word counts as an operand, as a lone dash
// does anywhere.
bool parse_options(const std::vector<std::string>& args, Options* o, std::string* error) {
  *o = Options{};
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--disk-size") {
      if (i + 1 == args.size()) {
        *error = "--disk-size needs a number of bytes";
        return false;
      }
      const std::string& v = args[++i];
      if (v.empty() || v.size() > 12 ||
          !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        *error = "--disk-size needs a number of bytes, not " + v;
        return false;
      }
      // The digits-only test and the limit of 12 characters above mean std::stoull can neither
      // throw nor overflow here; 999999999999 still parses and is then refused by the range.
      o->disk_size = std::stoull(v);
      // The minimum is two blocks: one for the manifest and one more for everything else on disk
      // 1.
      if (o->disk_size < 2 * kPackBlock || o->disk_size > 0x7FFFFFFFu) {
        *error = "--disk-size must be from 1024 to 2147483647 bytes";
        return false;
      }
    } else if (a.size() > 1 && a[0] == '-' && rest.empty()) {
      *error = "unknown option " + a;
      return false;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() < 3) {
    *error = "DATADIR, DISTDIR and at least one program file are needed";
    return false;
  }
  o->data_dir = rest[0];
  o->dist_dir = rest[1];
  o->program_files.assign(rest.begin() + 2, rest.end());
  return true;
}

// Works in memory first: it reads all the files, settles which data files go into the packed data,
// unpacks each entry again and cuts the result into disks. Only then does it touch DISTDIR, where
// it fills a stage, reads it back and swaps it in. Refusals during the first half therefore leave
// nothing on disk. Returns 0 or, through refuse, 1.
int run_mkpackdb(const Options& opt, std::ostream& out, std::ostream& err) {
  auto refuse = [&](const std::string& why) {
    err << "mkpackdb: " << why << "\n";
    return 1;
  };
  // A disk holds whole 512-byte allocation units.
  const std::uint64_t capacity = opt.disk_size / kPackBlock * kPackBlock;
  std::error_code ec;
  std::vector<Item> items;  // programs first, then data files in set order
  std::set<std::string> names;

  // Program files: every name must reach the installed directory unchanged.
  bool have_tev_exe = false;
  for (const std::string& p : opt.program_files) {
    const fs::path path(p);
    const std::string host = path.filename().string();
    const std::string name = upper_case(host);
    if (!is_dos_name(name)) {
      return refuse("program file name " + host +
                    " is not a DOS 8.3 name (INSTALL could not install it as it is)");
    }
    // read_distribution, like INSTALL, does not take names with this beginning as plain files, so
    // such a program would never be installed.
    if (name.compare(0, 6, "PACKDB") == 0) {
      return refuse("program file " + name + " would be taken for packed data by INSTALL");
    }
    if (name == kUserDb) {
      return refuse("program file " + name +
                    " would overwrite the user's own data base at installation");
    }
    // The names are compared in capitals, so bin/tev.exe and old/TEV.EXE collide: both would be
    // written as DISK1/TEV.EXE.
    if (!names.insert(name).second) return refuse("two program files are named " + name);
    if (!fs::is_regular_file(path, ec)) return refuse("program file " + p + " is not a file");
    Item it;
    it.name = name;
    it.source = path;
    if (!read_file(path, &it.bytes)) return refuse("cannot read " + p);
    // Programs stay runnable: the file keeps its permission bits (a file
    // that is not executable is shipped as it is).
    it.perms = fs::status(path, ec).permissions() & fs::perms::all;
    it.carry = (name == "INSTALL.EXE" || name == "INSTALL") ? Carry::installer : Carry::program;
    if (name == "TEV.EXE") have_tev_exe = true;
    items.push_back(std::move(it));
  }
  if (!have_tev_exe) {
    return refuse("no TEV.EXE among the program files (INSTALL requires it on disk 1)");
  }

  // Data files, found without regard to case.
  if (!fs::is_directory(opt.data_dir, ec)) return refuse(opt.data_dir + " is not a directory");
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code list_ec;
  // list_ec covers only the opening of the directory; the loop is then empty and the test below
  // refuses. An error while stepping through the entries throws instead and ends in the handler of
  // mkpackdb_main.
  for (const auto& de : fs::directory_iterator(opt.data_dir, list_ec)) {
    std::error_code entry_ec;  // a dangling link is no file, not a failure
    if (!de.is_regular_file(entry_ec)) continue;
    const std::string name = upper_case(de.path().filename().string());
    found.emplace_back(name, de.path());
  }
  if (list_ec) return refuse("cannot list " + opt.data_dir);
  // Two files can share a name once it is in capitals, such as tevdb1.dat and TEVDB1.DAT. Sorting
  // by name and then path makes the search below take the same one whatever order the directory
  // lists them in.
  std::sort(found.begin(), found.end());
  // Items before this index are programs, those from it on are data files.
  const std::size_t first_data = items.size();
  for (int k = 0; k < static_cast<int>(std::size(kDataFiles)); ++k) {
    const std::string want = kDataFiles[k];
    auto f = std::find_if(found.begin(), found.end(),
                          [&](const auto& e) { return e.first == want; });
    if (f == found.end()) {
      if (k < kRequiredFiles) return refuse(opt.data_dir + " holds no " + want);
      continue;
    }
    // The set already holds the program names, so a program called TEVDB1.DAT is caught here
    // before it could compete with the data file.
    if (!names.insert(want).second) {
      return refuse("program file " + want + " has the name of a data file");
    }
    Item it;
    it.name = want;
    it.source = f->second;
    if (!read_file(f->second, &it.bytes)) return refuse("cannot read " + f->second.string());
    items.push_back(std::move(it));
  }
  for (const auto& [name, path] : found) {
    if (name == kUserDb) {
      out << "not shipped: " << name << " (the user's own data base)\n";
    } else if (std::find(std::begin(kDataFiles), std::end(kDataFiles), name) ==
               std::end(kDataFiles)) {
      out << "not shipped: " << path.filename().string() << " (not a file of the data set)\n";
    }
  }

  // TEVDB2.DAT goes split; each other data file could go packed (or stored
  // when packing does not make it smaller) or plain on disk 1.
  int entry_count = 0;
  std::vector<std::size_t> choosable;
  for (std::size_t i = first_data; i < items.size(); ++i) {
    Item& it = items[i];
    // Applies to plain files too, since the choice is not made yet. It also keeps the later cast
    // of the size to 32 bits within range.
    if (it.bytes.size() > static_cast<std::uint64_t>(kManifestMaxSize)) {
      return refuse(it.name + " is larger than the 99,999,999 bytes the manifest can give");
    }
    if (it.name == kSplitFile) {
      SplitPlan plan;
      std::string why;
      if (!plan_split(it.bytes, &plan, &why)) {
        return refuse(it.name + " is not laid out for the split form: " + why);
      }
      it.entry = encode_split_entry(it.bytes, plan);
      it.carry = Carry::split;
      // The split entry always takes one manifest place, and it is not put into choosable, so the
      // rounds below never reset it.
      ++entry_count;
      continue;
    }
    // An empty packed_name means the name has no packed form; such a file has no candidate and can
    // only go stored or plain.
    if (!packed_name(it.name).empty()) it.candidate = encode_packed_entry(it.bytes);
    choosable.push_back(i);
  }
  // The bytes a file takes in the packed data. A 1000-byte file costs 1024 stored; a candidate of
  // 512 wins, one of 1024 does not, as equal sizes go stored. The test that fills entry further
  // down must stay the same as this one, or the total compared is not the total written.
  auto entry_cost = [&](const Item& it) {
    const std::uint64_t stored = on_disk(it.bytes.size());
    return !it.candidate.empty() && it.candidate.size() < stored ? it.candidate.size() : stored;
  };
  std::uint64_t program_bytes = 0;
  std::uint64_t installed_files = 0;
  for (const Item& it : items) {
    if (it.carry == Carry::program || it.carry == Carry::installer) {
      program_bytes += on_disk(it.bytes.size());
    }
    if (it.carry != Carry::installer) ++installed_files;
  }
  // Disk 1 also holds the check file, a line per installed file and per
  // PACKDB file. The choice is made for a count of PACKDB files and made
  // again for the count it gave, until that count holds.
  std::vector<ManifestItem> manifest;
  std::vector<Bytes> packdb;
  // Starts with room for one PACKDB line and raises the count only when more files came out, so it
  // ends: either the count suffices or the disks pass kMaxDisks. At 34 bytes a line, 17 installed
  // files and one PACKDB file reserve 612 bytes, which is 1024 on disk.
  for (std::uint64_t packdb_lines = 1;;) {
    const std::uint64_t programs_on_disk1 =
        program_bytes + on_disk((installed_files + packdb_lines) * kCheckLineMax);
    // Undoes the choice of the previous round; candidates stay, so nothing is packed twice.
    for (std::size_t i : choosable) {
      items[i].carry = Carry::plain;
      items[i].entry.clear();
    }
    // Of the at most four other entries, the choice that makes the smallest
    // distribution (then the fewest entries) while disk 1 holds the programs,
    // the plain files and the manifest block. There are at most ten files to
    // choose from, so every subset is tried.
    const int free_entries = kManifestMaxEntries - entry_count;
    const std::size_t n = choosable.size();
    std::uint32_t best_mask = 0;
    bool found_choice = false;
    std::uint64_t best_total = 0;
    int best_count = 0;
    std::uint64_t smallest_disk1 = std::numeric_limits<std::uint64_t>::max();
    // Bit k set means that choosable file k goes into the packed data: mask 5 takes files 0 and 2.
    // kDataFiles without the split file has twelve names, so at most 4096 masks are tried.
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
      const int count = std::popcount(mask);
      if (count > free_entries) continue;
      std::uint64_t disk1 = programs_on_disk1, total = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const Item& it = items[choosable[k]];
        if (mask & (1u << k)) {
          total += entry_cost(it);
        } else {
          disk1 += on_disk(it.bytes.size());
          total += on_disk(it.bytes.size());
        }
      }
      // Taken before the capacity test, so that the refusal below can name the least space disk 1
      // would need.
      smallest_disk1 = std::min(smallest_disk1, disk1);
      if (disk1 + kPackBlock > capacity) continue;
      // A stored entry costs exactly what the plain file does, so the rule of fewest entries
      // leaves a file plain unless disk 1 lacks the room. When both figures are equal the lower
      // mask stays, which makes the result repeatable.
      if (!found_choice || total < best_total || (total == best_total && count < best_count)) {
        found_choice = true;
        best_mask = mask;
        best_total = total;
        best_count = count;
      }
    }
    if (!found_choice) {
      return refuse("disk 1 cannot hold the program files and plain data files (at least " +
                    std::to_string(smallest_disk1) +
                    " bytes) and the 512-byte manifest block of PACKDB.01 in " +
                    std::to_string(opt.disk_size) + " bytes");
    }
    for (std::size_t k = 0; k < n; ++k) {
      Item& it = items[choosable[k]];
      if (!(best_mask & (1u << k))) continue;
      if (!it.candidate.empty() && it.candidate.size() < on_disk(it.bytes.size())) {
        it.carry = Carry::packed;
        it.entry = it.candidate;
      } else {
        it.carry = Carry::stored;
        it.entry = encode_stored_entry(it.bytes);
      }
    }
    std::uint64_t disk1_used = programs_on_disk1;
    for (const Item& it : items) {
      if (it.carry == Carry::plain) disk1_used += on_disk(it.bytes.size());
    }

    // The manifest, and every entry unpacked again and compared.
    manifest.clear();
    Bytes packed_data;
    // Manifest lines and entries are added in the same pass because the reader finds entries only
    // by their order, not by an offset.
    for (Item& it : items) {
      if (!in_packed_data(it.carry)) continue;
      ManifestItem e;
      // The name carries the form: unpack_entry derives stored, packed or split from it through
      // entry_form, so only a stored entry may keep the file's own name.
      e.name = it.carry == Carry::stored ? it.name : packed_name(it.name);
      e.size = static_cast<std::int32_t>(it.bytes.size());
      PackedCursor cursor{it.entry.data(), it.entry.size(), 0, false};
      Bytes back;
      std::string why;
      // Equal content is not enough. The cursor must also stop exactly at the end of the padded
      // entry, because that is where the reader expects the next one.
      if (!unpack_entry(e, cursor, &back, &why) || cursor.pos != it.entry.size() ||
          back != it.bytes) {
        return refuse("the entry of " + it.name + " does not unpack to the file" +
                      (why.empty() ? "" : ": " + why));
      }
      manifest.push_back(e);
      packed_data.insert(packed_data.end(), it.entry.begin(), it.entry.end());
    }
    const Bytes manifest_bytes = manifest_block(manifest);
    if (manifest_bytes.empty()) return refuse("the manifest does not fit its 512-byte block");

    // PACKDB files: one per disk, each filling its disk.
    packdb.clear();
    {
      // Cannot wrap below zero: the chosen mask passed the test that disk 1 plus the manifest
      // block fits the capacity. It may be zero, and PACKDB.01 then holds the manifest alone.
      const std::uint64_t room1 = capacity - disk1_used - kPackBlock;
      std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(room1, packed_data.size()));
      Bytes first = manifest_bytes;
      first.insert(first.end(), packed_data.begin(), packed_data.begin() + static_cast<long>(at));
      packdb.push_back(std::move(first));
      // With 1457664 bytes a disk, room for 456704 on disk 1 and 2000384 bytes packed, disk 2
      // takes 1457664 and disk 3 the remaining 86016.
      while (at < packed_data.size()) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(capacity, packed_data.size() - at));
        packdb.emplace_back(packed_data.begin() + static_cast<long>(at),
                            packed_data.begin() + static_cast<long>(at + n));
        at += n;
      }
    }
    // Fewer files than reserved for is accepted, as the check file then only comes out shorter. In
    // the example of three files the first round reserved one line, so a second round runs with
    // three.
    if (packdb.size() <= packdb_lines || static_cast<int>(packdb.size()) > kMaxDisks) break;
    packdb_lines = packdb.size();
  }
  if (static_cast<int>(packdb.size()) > kMaxDisks) {
    return refuse("the distribution needs " + std::to_string(packdb.size()) +
                  " disks, more than " + std::to_string(kMaxDisks));
  }

  // The check file: every file INSTALL leaves (not the installer itself)
  // and every PACKDB file, with size and CRC-32.
  std::string check;
  // Must cover the same files as installed_files counted, since the space for these lines was
  // reserved from that count.
  for (const Item& it : items) {
    if (it.carry != Carry::installer) check += check_line(it.name, it.bytes);
  }
  for (std::size_t d = 0; d < packdb.size(); ++d) {
    check += check_line(packdb_file_name(static_cast<int>(d + 1)), packdb[d]);
  }
  const Bytes check_bytes(check.begin(), check.end());

  // Write into a stage directory inside DISTDIR, read it back as INSTALL
  // would, then replace the disk directories as a whole.
  const fs::path dist(opt.dist_dir);
  // Noted before the directory is created, so that a failed run removes DISTDIR only when it made
  // it.
  const bool dist_existed = fs::exists(dist, ec);
  fs::create_directories(dist, ec);
  if (!fs::is_directory(dist, ec)) return refuse("cannot create " + opt.dist_dir);
  auto cleanup_dist = [&] {
    std::error_code e2;
    if (!dist_existed) fs::remove(dist, e2);  // only when still empty
  };
  // Held from the recovery to the last rename, so that a second run never
  // takes this one's stage for a killed run's leftovers.
  tev::writer::HeldDir held;
  // This call and the ones on the output directory below report through a string: empty for
  // success, otherwise the reason. The wait is given in milliseconds and matches the 60 s of the
  // notice.
  std::string problem = held.take(
      dist.string(), 60000,
      [&] {
        err << "mkpackdb: " << opt.dist_dir
            << ": another mkpackdb run is writing into it; waiting for it to finish (up to 60 s)" << std::endl;
      },
      opt.dist_dir + ": another mkpackdb run is writing into it; nothing written (run again once it has finished)");
  if (!problem.empty()) {
    cleanup_dist();
    return refuse(problem);
  }
  // Has to come before make_stage_dir: both go by kStagePrefix, and a stage made first would look
  // like a leftover.
  problem = recover_output_dir(dist.string(), kStagePrefix);
  if (!problem.empty()) return refuse(problem);
  const fs::path tmp = make_stage_dir(dist.string(), kStagePrefix, &problem);
  if (tmp.empty()) {
    cleanup_dist();
    return refuse(problem);
  }
  // The stage goes first, because DISTDIR can be removed only once it is empty.
  auto cleanup = [&] {
    std::error_code e2;
    fs::remove_all(tmp, e2);
    cleanup_dist();
  };
  Writer writer;
  writer.fail_at = opt.fail_write_at;
  std::vector<std::uint64_t> disk_used(packdb.size(), 0);
  std::vector<std::string> disk_names;
  for (std::size_t d = 0; d < packdb.size(); ++d) {
    disk_names.push_back("DISK" + std::to_string(d + 1));
    const fs::path disk = tmp / disk_names.back();
    // create_directories also returns false for a directory that already exists; in a fresh stage
    // that counts as a failure too.
    if (!fs::create_directories(disk, ec)) {
      cleanup();
      return refuse("cannot create " + disk.string());
    }
    if (d == 0) {
      for (const Item& it : items) {
        // Files carried in the packed data are skipped, as they reach disk 1 only through
        // PACKDB.01.
        if (it.carry != Carry::program && it.carry != Carry::installer && it.carry != Carry::plain)
          continue;
        if (!writer.write(disk / it.name, it.bytes.data(), it.bytes.size(), it.perms)) {
          cleanup();
          return refuse("cannot write " + (disk / it.name).string());
        }
        disk_used[d] += on_disk(it.bytes.size());
      }
      if (!writer.write(disk / kCheckFile, check_bytes.data(), check_bytes.size())) {
        cleanup();
        return refuse("cannot write " + (disk / kCheckFile).string());
      }
      disk_used[d] += on_disk(check_bytes.size());
    }
    const fs::path p = disk / packdb_file_name(static_cast<int>(d + 1));
    if (!writer.write(p, packdb[d].data(), packdb[d].size())) {
      cleanup();
      return refuse("cannot write " + p.string());
    }
    // Needs no rounding: the manifest block and every entry are whole blocks, and the cuts between
    // disks fall on block boundaries.
    disk_used[d] += packdb[d].size();
  }
  // So far the check file was only estimated from the longest possible line; this compares what
  // was really written.
  if (disk_used[0] > capacity) {
    cleanup();
    return refuse("disk 1 cannot hold the check file " + std::string(kCheckFile));
  }
  {
    Distribution back;
    std::string why;
    bool same = read_distribution(tmp, &back, &why);
    // Once same is false the remaining items are passed over, so why keeps the first reason, be it
    // from read_distribution or from a file that differs.
    for (const Item& it : items) {
      if (!same || it.carry == Carry::installer) continue;
      auto f = back.files.find(it.name);
      if (f == back.files.end() || f->second != it.bytes) {
        same = false;
        why = it.name + " does not install as it is";
      }
    }
    if (!same) {
      cleanup();
      return refuse("the written distribution does not read back: " + why);
    }
  }
  // Earlier disk directories out, the new ones in, as a whole.
  problem = replace_from_stage(dist.string(), tmp.string(), disk_names,
                               [](const std::string& n) { return is_disk_dir_name(n); });
  if (!problem.empty()) {
    cleanup_dist();
    return refuse("cannot move the disks into " + opt.dist_dir + ": " + problem);
  }

  // The report.
  std::uint64_t data_total = 0, carried = 0, entry_in = 0, entry_out = 0;
  char line[160];
  for (const Item& it : items) {
    // Programs are listed but kept out of the totals, which describe only how well the data set
    // was packed.
    const bool is_data = it.carry != Carry::program && it.carry != Carry::installer;
    if (!in_packed_data(it.carry)) {
      std::snprintf(line, sizeof line, "%-12s %-9s %10zu bytes on disk 1\n", it.name.c_str(),
                    carry_text(it.carry), it.bytes.size());
      if (is_data) carried += it.bytes.size();
    } else {
      std::snprintf(line, sizeof line, "%-12s %-9s %10zu bytes in %10zu  %s\n", it.name.c_str(),
                    carry_text(it.carry), it.bytes.size(), it.entry.size(),
                    percent(it.entry.size(), it.bytes.size()).c_str());
      carried += it.entry.size();
      entry_in += it.bytes.size();
      entry_out += it.entry.size();
    }
    if (is_data) data_total += it.bytes.size();
    out << line;
  }
  out << "packed data: " << entry_in << " bytes in " << entry_out << " bytes ("
      << percent(entry_out, entry_in) << ")\n";
  out << "data files: " << data_total << " bytes carried in " << carried << " bytes ("
      << percent(carried, data_total) << ")\n";
  out << packdb.size() << (packdb.size() == 1 ? " disk" : " disks") << " of " << opt.disk_size
      << " bytes in " << opt.dist_dir << ":";
  // Runs of disks filled alike are shown as one: "DISK2-DISK9 20480".
  for (std::size_t d = 0; d < packdb.size();) {
    // Last disk of the run that starts at d. Fills of 1457664, 1457664 and 86016 print as
    // "DISK1-DISK2 1457664, DISK3 86016".
    std::size_t e = d;
    while (e + 1 < packdb.size() && disk_used[e + 1] == disk_used[d]) ++e;
    out << (d == 0 ? " " : ", ") << "DISK" << d + 1;
    if (e > d) out << "-DISK" << e + 1;
    out << " " << disk_used[d];
    d = e + 1;
  }
  out << " bytes\n";
  return 0;
}

// Turns the arguments into an exit status: 0 done, 1 refused or failed, 2 bad command line. The
// version flag counts only as the first argument, while a help flag is honoured in any position
// and before the rest is parsed, so it works with an otherwise incomplete command line.
int mkpackdb_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && platform::program_flag(args.front().c_str()) == platform::ProgramFlag::version) {
    out << "mkpackdb " TEV_VERSION_STRING "\n";
    return 0;
  }
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h" || a == "/?") {
      out << kUsage << "\n" << kHelp;
      return 0;
    }
  }
  Options o;
  std::string error;
  if (!parse_options(args, &o, &error)) {
    err << "mkpackdb: " << error << "\n" << kUsage << "\n";
    return 2;
  }
  try {
    // Failures that come as exceptions, such as lack of memory or a file system error from a call
    // without an error code, end as status 1 with a message like the other refusals.
    return run_mkpackdb(o, out, err);
  } catch (const std::exception& e) {
    err << "mkpackdb: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tev::mkpackdb
