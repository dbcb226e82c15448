// mkpackdb over data sets written by our data set writer: distributions over
// several tiny disks read back the way INSTALL reads them, every refusal,
// and nothing half-written when a write fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <mutex>
#include <sstream>
#include <thread>

#include "install/check_list.h"
#include "install/crc32.h"
#include "install/packdb_format.h"
#include "tools/mkpackdb/distribution_read.h"
#include "tools/mkpackdb/mkpackdb.h"
#include "platform/dir_lock.h"
#include "tools/writer/output_dir.h"
#include "tools/writer/tevdb_writer.h"

namespace {

using namespace tev::install;
using namespace tev::mkpackdb;
namespace fs = std::filesystem;

// Replaces whatever p held. The stream closes when o goes out of scope, so the caller can read the
// file back at once. The parent directory must exist already.
void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream o(p, std::ios::binary);
  o.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every run, and a
// failure can be repeated.
Bytes noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Names of the entries under a directory (files and directories), sorted.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  // With ec, a directory that does not exist gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& de : fs::recursive_directory_iterator(dir, ec)) {
    out.push_back(fs::relative(de.path(), dir).string());
  }
  // Directory iteration has no fixed order; two listings can be compared only once sorted.
  std::sort(out.begin(), out.end());
  return out;
}

// The inputs are built once for the whole suite under root_, and each test writes its distribution
// into a dist_ of its own. Tests also add files under root_ and change permission bits in prog, so
// a test that depends on such a detail has to set it itself.
class Mkpackdb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The random part of the name keeps two runs of this test program at the same time out of each
    // other's directories.
    root_ = new fs::path(fs::temp_directory_path() /
                         ("tev-mkpackdb-" + std::to_string(std::random_device{}())));
    fs::create_directories(*root_);
    // Small: the four required files and one date file, for tiny disks.
    tev::writer::DataSet small = tev::writer::synthetic_data_set(2500, 5);
    small.with_canada = false;
    small.with_birth = small.with_first_licensed = false;
    small.with_zip = small.with_xref = false;
    small.with_userdb = false;
    auto r = tev::writer::write_data_set(small, (*root_ / "small").string());
    ASSERT_TRUE(r.ok) << r.message;
    // Full: every file of the set and USERDB.DAT, second dictionary parts.
    tev::writer::DataSet full = tev::writer::synthetic_data_set(4000, 6);
    full.part2 = true;
    r = tev::writer::write_data_set(full, (*root_ / "full").string());
    ASSERT_TRUE(r.ok) << r.message;
    fs::create_directories(*root_ / "prog");
    write_bytes(*root_ / "prog" / "TEV.EXE", noise(3000, 1));
    write_bytes(*root_ / "prog" / "tevapi", noise(700, 2));  // upper-cased on the disk
    write_bytes(*root_ / "prog" / "INSTALL", noise(900, 3));
    // An empty program file covers size zero: it must still arrive as an installed file of no
    // bytes.
    write_bytes(*root_ / "prog" / "README.TXT", Bytes{});
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }
  void SetUp() override {
    // The directory is removed but not created again. The program has to make it, and the tests of
    // refusals can take its mere existence as proof that something was written.
    dist_ = *root_ / ("dist-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dist_);
  }

  static std::string prog(const char* name) { return (*root_ / "prog" / name).string(); }
  // README.TXT stays last, because the failed-write test drops it with pop_back to get a different
  // distribution.
  static std::vector<std::string> programs() {
    return {prog("TEV.EXE"), prog("tevapi"), prog("INSTALL"), prog("README.TXT")};
  }

  int run(std::vector<std::string> args) {
    // Emptying both streams first means that a check after the call sees the text of this run
    // alone.
    out_.str("");
    err_.str("");
    return mkpackdb_main(args, out_, err_);
  }
  // Skips the command line, so that a test can set fields such as fail_write_at directly.
  int run_options(const Options& o) {
    out_.str("");
    err_.str("");
    return run_mkpackdb(o, out_, err_);
  }

  // Every data file of dir (but USERDB.DAT) and every program file but
  // INSTALL must install exactly as it is; each disk within its size.
  void expect_installs(const fs::path& data, std::uint64_t disk_size, Distribution* got = nullptr) {
    // An ASSERT that fails here returns from this helper only, and the calling test carries on;
    // got is then left unfilled.
    Distribution d;
    std::string why;
    ASSERT_TRUE(read_distribution(dist_, &d, &why)) << why;
    // Counts the files that must be there. The loops below find missing or wrong files, and the
    // comparison of this count with d.files.size() finds surplus ones.
    std::size_t expected = 0;
    for (const auto& de : fs::directory_iterator(data)) {
      const std::string name = de.path().filename().string();
      if (name == "USERDB.DAT") continue;
      ++expected;
      Bytes want;
      ASSERT_TRUE(read_file(de.path(), &want));
      // This has to come before d.files[name], which would insert an empty entry for a missing
      // name and so also upset the count at the end.
      ASSERT_TRUE(d.files.count(name)) << name;
      EXPECT_EQ(d.files[name], want) << name;
    }
    for (const char* p : {"TEV.EXE", "tevapi", "README.TXT"}) {
      ++expected;
      Bytes want;
      ASSERT_TRUE(read_file(*root_ / "prog" / p, &want));
      std::string upper = p;
      // The cast to unsigned char is needed because toupper is undefined for negative values,
      // which a plain char can hold.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(d.files[upper], want) << p;
    }
    EXPECT_EQ(d.files.size(), expected);
    // The installer is looked for on the disk itself, since it is left out of the expected
    // installed files. TEVAPI shows that the lower-case source name was upper-cased.
    EXPECT_TRUE(fs::exists(dist_ / "DISK1" / "INSTALL"));
    EXPECT_TRUE(fs::exists(dist_ / "DISK1" / "TEVAPI"));
    EXPECT_LE(d.manifest.size(), 5u);
    // Stops at the first number without a directory, so only disks numbered from 1 without a gap
    // are measured.
    for (int k = 1; fs::exists(dist_ / ("DISK" + std::to_string(k))); ++k) {
      std::uint64_t used = 0;
      for (const auto& de : fs::directory_iterator(dist_ / ("DISK" + std::to_string(k)))) {
        // Sizes are added up in whole blocks: the 700 bytes of tevapi count as 1,024, so many
        // small files can fill a disk well before their byte total does.
        used += round_to_block(fs::file_size(de.path()));
        const std::string name = de.path().filename().string();
        // The check file shares the PACKDB prefix but is plain text, so the rules on block size
        // and numbering do not apply to it.
        if (name.rfind("PACKDB.", 0) == 0 && name != "PACKDB.CRC") {
          EXPECT_EQ(fs::file_size(de.path()) % 512, 0u) << name;
          EXPECT_EQ(name, packdb_file_name(k));  // one per disk, in order
        }
      }
      EXPECT_LE(used, disk_size) << "DISK" << k;
    }
    if (got) *got = d;
  }

  static fs::path* root_;
  fs::path dist_;
  std::ostringstream out_, err_;
};

// A static data member needs this one definition outside the class. It is null until
// SetUpTestSuite runs.
fs::path* Mkpackdb::root_ = nullptr;

TEST_F(Mkpackdb, SmallDataSetOverSeveralTinyDisks) {
  // 20,000 is deliberately not a multiple of 512: 39 blocks make 19,968 bytes, and the last 32
  // bytes of a disk can hold nothing.
  std::vector<std::string> args = {"--disk-size", "20000", (*root_ / "small").string(), dist_.string()};
  for (const auto& p : programs()) args.push_back(p);
  ASSERT_EQ(run(args), 0) << err_.str();
  Distribution d;
  expect_installs(*root_ / "small", 20000, &d);
  // With fewer disks the test would say little about data that runs on from one disk to the next.
  EXPECT_GE(d.packdb_disks.size(), 3u);
  // The split entry is there, and the manifest lists installed sizes.
  bool split = false;
  for (const ManifestItem& e : d.manifest) {
    if (e.name == "TEVDB2.DAZ") split = true;
    // The manifest names the packed form, such as TEVDB2.DAZ, while d.files is keyed by the
    // installed name, so the name is converted before the lookup. The size listed is the unpacked
    // one.
    EXPECT_EQ(static_cast<std::size_t>(e.size), d.files[installed_name(e.name)].size());
  }
  EXPECT_TRUE(split);
  EXPECT_NE(out_.str().find("TEVDB2.DAT   split"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("disks of 20000 bytes"), std::string::npos) << out_.str();
  // No temporary directory is left behind.
  for (const std::string& n : listing(dist_)) EXPECT_EQ(n.find(".mkpackdb"), std::string::npos) << n;
}

TEST_F(Mkpackdb, FullDataSetDecidesWhatGoesPlain) {
  std::vector<std::string> args = {"--disk-size", "65536", (*root_ / "full").string(), dist_.string()};
  for (const auto& p : programs()) args.push_back(p);
  ASSERT_EQ(run(args), 0) << err_.str();
  Distribution d;
  expect_installs(*root_ / "full", 65536, &d);
  // Five is also the most entries that the manifest reader accepts, so the rest of the files have
  // to go plain.
  EXPECT_EQ(d.manifest.size(), 5u);  // eleven data files: five entries, six plain
  EXPECT_NE(out_.str().find("not shipped: USERDB.DAT"), std::string::npos);
  EXPECT_FALSE(fs::exists(dist_ / "DISK1" / "USERDB.DAT"));
}

TEST_F(Mkpackdb, OneDefaultDiskAndOldDisksReplaced) {
  // Making DISK7 also makes dist_. The number lies far above what this run writes, so the old disk
  // goes away only if it is removed on purpose, not by being overwritten.
  fs::create_directories(dist_ / "DISK7");
  write_bytes(dist_ / "DISK7" / "PACKDB.07", Bytes(512, 1));
  write_bytes(dist_ / "KEEP.TXT", Bytes(3, 1));
  std::vector<std::string> args = {(*root_ / "full").string(), dist_.string()};
  for (const auto& p : programs()) args.push_back(p);
  ASSERT_EQ(run(args), 0) << err_.str();
  // No --disk-size was given, so this also pins the default: 1,457,664 bytes, or 2,847 blocks of
  // 512.
  expect_installs(*root_ / "full", kDefaultDiskSize);
  EXPECT_FALSE(fs::exists(dist_ / "DISK7"));
  EXPECT_FALSE(fs::exists(dist_ / "DISK2"));
  EXPECT_TRUE(fs::exists(dist_ / "KEEP.TXT"));
  EXPECT_NE(out_.str().find("1 disk of 1457664 bytes"), std::string::npos) << out_.str();
}

TEST_F(Mkpackdb, Refusals) {
  const fs::path bad = *root_ / "bad";
  fs::create_directories(bad / "nodb1");
  fs::create_directories(bad / "badsplit");
  for (const char* f : {"TEVDB1.DAT", "TEVDB3.DAT", "TEVDB4.DAT"}) {
    fs::copy_file(*root_ / "small" / f, bad / "badsplit" / f, fs::copy_options::overwrite_existing);
    // Both directories get TEVDB3.DAT and TEVDB4.DAT, but only badsplit gets TEVDB1.DAT. Each then
    // has a single defect, so the message expected for it can have no other cause.
    if (std::string(f) != "TEVDB1.DAT") {
      fs::copy_file(*root_ / "small" / f, bad / "nodb1" / f, fs::copy_options::overwrite_existing);
    }
  }
  fs::copy_file(*root_ / "small" / "TEVDB2.DAT", bad / "nodb1" / "TEVDB2.DAT",
                fs::copy_options::overwrite_existing);
  Bytes dict;
  ASSERT_TRUE(read_file(*root_ / "small" / "TEVDB2.DAT", &dict));
  dict.resize(dict.size() + 1);  // no longer ends on a multiple of 3 after dictionary 3
  write_bytes(bad / "badsplit" / "TEVDB2.DAT", dict);
  // The name breaks the 8.3 form with nine characters before the dot; X.TOOL below breaks it with
  // four after the dot, and A B.EXE with a space.
  write_bytes(bad / "long_name.exe", Bytes(10, 1));
  write_bytes(bad / "A B.EXE", Bytes(10, 1));
  write_bytes(bad / "X.TOOL", Bytes(10, 1));
  write_bytes(bad / "PACKDB.99", Bytes(10, 1));
  // Lower case on purpose: the name has to be refused as it would stand on the disk, after
  // upper-casing.
  write_bytes(bad / "userdb.dat", Bytes(10, 1));
  write_bytes(bad / "TEVDB3.DAT", Bytes(10, 1));
  // Program files lie plain on disk 1, so the content does not matter. 30,000 bytes take 59
  // blocks, or 30,208 bytes, more than the 20,480 of the disk in its row.
  write_bytes(bad / "BIG.EXE", Bytes(30000, 1));
  fs::create_directories(bad / "other");
  // Serves two rows: as a second file named TEV.EXE, and as a program that takes one block. Three
  // blocks of 512 just fill a disk of 1,536 bytes, whereas the 3,000-byte TEV.EXE would not fit
  // there.
  write_bytes(bad / "other" / "TEV.EXE", Bytes(5, 1));
  // Five entries of 9,000 records on 1,536-byte disks (disk 1 just holds
  // TEV.EXE, the check file and the manifest block): over 99 disks.
  ASSERT_TRUE(tev::writer::write_data_set(tev::writer::synthetic_data_set(9000, 6), (bad / "many").string()).ok);
  for (const auto& de : fs::directory_iterator(bad / "many")) {
    const std::string f = de.path().filename().string();
    // These five are as many as the manifest takes, so none has to go plain on disk 1, and the run
    // gets as far as counting disks.
    if (f != "TEVDB1.DAT" && f != "TEVDB2.DAT" && f != "TEVDB3.DAT" && f != "TEVDB4.DAT" && f != "TEVDBVE.DAT") {
      fs::remove(de.path());
    }
  }
  // A plain file standing where a parent directory is needed makes creating DISTDIR fail.
  write_bytes(bad / "afile", Bytes(5, 1));

  const std::string small = (*root_ / "small").string();
  const std::string tev = prog("TEV.EXE");
  // The message need only occur somewhere in the error text. Code 2 marks a command line that
  // cannot be used and comes with the usage text; code 1 marks input that was understood but
  // refused.
  struct Row {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const std::string d = dist_.string();
  const Row rows[] = {
      {{small, d, prog("tevapi")}, 1, "no TEV.EXE among the program files"},
      {{small, d, tev, (bad / "long_name.exe").string()}, 1, "long_name.exe is not a DOS 8.3 name"},
      {{small, d, tev, (bad / "A B.EXE").string()}, 1, "A B.EXE is not a DOS 8.3 name"},
      {{small, d, tev, (bad / "X.TOOL").string()}, 1, "X.TOOL is not a DOS 8.3 name"},
      {{small, d, tev, (bad / "PACKDB.99").string()}, 1, "PACKDB.99 would be taken for packed data"},
      {{small, d, tev, (bad / "userdb.dat").string()}, 1, "would overwrite the user's own data base"},
      {{small, d, tev, (bad / "other" / "TEV.EXE").string()}, 1, "two program files are named TEV.EXE"},
      {{small, d, tev, (bad / "TEVDB3.DAT").string()}, 1, "TEVDB3.DAT has the name of a data file"},
      {{small, d, tev, (bad / "missing.exe").string()}, 1, "missing.exe is not a file"},
      {{(bad / "nodb1").string(), d, tev}, 1, "holds no TEVDB1.DAT"},
      {{(bad / "nothere").string(), d, tev}, 1, "is not a directory"},
      {{(bad / "badsplit").string(), d, tev}, 1,
       "TEVDB2.DAT is not laid out for the split form: the length from dictionary 3"},
      {{"--disk-size", "20480", small, d, tev, (bad / "BIG.EXE").string()}, 1,
       "disk 1 cannot hold the program files and plain data files"},
      {{"--disk-size", "1536", (bad / "many").string(), d, (bad / "other" / "TEV.EXE").string()}, 1,
       "disks, more than 99"},
      {{small, (bad / "afile" / "dist").string(), tev}, 1, "cannot create"},
      {{"--disk-size", "1000", small, d, tev}, 2, "--disk-size must be from 1024"},
      {{"--disk-size", "99999999999", small, d, tev}, 2, "--disk-size must be from 1024"},
      {{"--disk-size", "12k", small, d, tev}, 2, "--disk-size needs a number of bytes"},
      {{"--disk-size"}, 2, "--disk-size needs a number of bytes"},
      {{"--fast", small, d, tev}, 2, "unknown option --fast"},
      {{small, d}, 2, "at least one program file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    EXPECT_EQ(run(r.args), r.code);
    EXPECT_NE(err_.str().find(r.message), std::string::npos) << err_.str();
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the program's name.
    EXPECT_EQ(err_.str().rfind("mkpackdb: ", 0), 0u) << err_.str();
    if (r.code == 2) {
      EXPECT_NE(err_.str().find("usage: mkpackdb"), std::string::npos);
    }
    // Checked after every row, because no row may create dist_; that is also why nothing is
    // cleaned up between rows.
    EXPECT_FALSE(fs::exists(dist_)) << "written although refused";
  }
}

TEST_F(Mkpackdb, AFailedWriteLeavesNothingHalfWritten) {
  // An earlier distribution stays as it was when any write of the new one
  // fails; a distribution directory that did not exist is not left behind.
  Options o;
  o.disk_size = 10240;
  o.data_dir = (*root_ / "small").string();
  o.dist_dir = dist_.string();
  o.program_files = programs();
  ASSERT_EQ(run_options(o), 0) << err_.str();
  const std::vector<std::string> before = listing(dist_);
  Bytes before_packdb;
  ASSERT_TRUE(read_file(dist_ / "DISK1" / "PACKDB.01", &before_packdb));
  // Without README.TXT the new distribution can be told from the old one, which the check after
  // the loop relies on.
  o.program_files.pop_back();  // a different distribution
  // Every write in turn fails, until there are no more writes to fail.
  int failures = 0;
  // The index goes up until a run has no write left at that position and returns 0. That last run
  // also puts the new distribution in place.
  for (int fail = 0;; ++fail) {
    SCOPED_TRACE(fail);
    o.fail_write_at = fail;
    if (run_options(o) == 0) break;
    ++failures;
    EXPECT_NE(err_.str().find("mkpackdb: cannot write"), std::string::npos) << err_.str();
    // The listing is recursive and includes hidden names, so a leftover temporary directory would
    // show up here as well.
    EXPECT_EQ(listing(dist_), before);
    Bytes now;
    ASSERT_TRUE(read_file(dist_ / "DISK1" / "PACKDB.01", &now));
    EXPECT_EQ(now, before_packdb);
  }
  // Guards the loop itself: if the failures were never triggered, the first run would return 0 and
  // the checks inside would not run at all.
  EXPECT_GE(failures, 6);
  EXPECT_FALSE(fs::exists(dist_ / "DISK1" / "README.TXT"));  // the new one is in place
  fs::remove_all(dist_);
  // Now there is no earlier distribution. Index 2 lets some writes succeed first, so the files
  // already written and the directory have to be taken away again.
  o.fail_write_at = 2;
  EXPECT_EQ(run_options(o), 1);
  EXPECT_FALSE(fs::exists(dist_));
}

TEST_F(Mkpackdb, TheProgramRunsFromTheCommandLine) {
  // TEV_BIN_DIR comes from the build and must be a string literal naming the directory of the
  // built program.
  const std::string bin = std::string(TEV_BIN_DIR) + "/mkpackdb";
  const std::string cmd = bin + " --disk-size 40960 " + (*root_ / "small").string() + " " +
                          dist_.string() + " " + prog("TEV.EXE") + " > " +
                          (*root_ / "out.txt").string() + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  Distribution d;
  std::string why;
  ASSERT_TRUE(read_distribution(dist_, &d, &why)) << why;
  Bytes want;
  ASSERT_TRUE(read_file(*root_ / "small" / "TEVDB2.DAT", &want));
  EXPECT_EQ(d.files["TEVDB2.DAT"], want);
  // Without arguments the program must fail. Only a nonzero result is asked for, because how
  // std::system encodes an exit code depends on the platform.
  EXPECT_NE(std::system((bin + " > /dev/null 2>&1").c_str()), 0);
}

}  // namespace

namespace {

// Every file under a directory with its content and permission bits.
std::map<std::string, std::pair<Bytes, fs::perms>> tree(const fs::path& dir) {
  std::map<std::string, std::pair<Bytes, fs::perms>> t;
  for (const auto& de : fs::recursive_directory_iterator(dir)) {
    // Only regular files are recorded, so an empty directory goes unnoticed here; top() finds
    // those directly under dir.
    if (!de.is_regular_file()) continue;
    Bytes b;
    read_file(de.path(), &b);
    t[fs::relative(de.path(), dir).string()] = {b, de.status().permissions()};
  }
  return t;
}

TEST_F(Mkpackdb, HelpCheckFileAndPermissionBits) {
  for (const char* h : {"--help", "-h", "/?"}) {
    EXPECT_EQ(run({h}), 0) << h;
    EXPECT_EQ(out_.str().rfind("usage: mkpackdb [--disk-size BYTES] DATADIR DISTDIR PROGRAMFILE...\n", 0), 0u);
    EXPECT_NE(out_.str().find("--help, -h, /?"), std::string::npos);
    EXPECT_EQ(err_.str(), "");
  }

  // A runnable program stays runnable, one that is not stays as it is.
  fs::permissions(prog("INSTALL"), fs::perms(0755));
  fs::permissions(prog("tevapi"), fs::perms(0750));
  fs::permissions(prog("TEV.EXE"), fs::perms(0644));
  ASSERT_EQ(run({"--disk-size", "20480", (*root_ / "small").string(), dist_.string(), prog("TEV.EXE"),
                 prog("tevapi"), prog("INSTALL")}),
            0)
      << err_.str();
  // The mask keeps the permission bits alone, so that the values compare directly with the octal
  // ones below.
  auto perms = [&](const char* n) { return fs::status(dist_ / "DISK1" / n).permissions() & fs::perms::all; };
  EXPECT_EQ(perms("INSTALL"), fs::perms(0755));
  EXPECT_EQ(perms("TEVAPI"), fs::perms(0750));
  EXPECT_EQ(perms("TEV.EXE"), fs::perms(0644));
  // PACKDB.01 is made by the program, so there is no source file whose bits it could take over.
  EXPECT_EQ(perms("PACKDB.01"), fs::perms(0644));

  // The check file: a line per installed file (not the installer) and per
  // PACKDB file, each with the size and CRC-32 of what INSTALL leaves.
  Distribution d;
  std::string why;
  ASSERT_TRUE(read_distribution(dist_, &d, &why)) << why;
  Bytes check;
  ASSERT_TRUE(read_file(dist_ / "DISK1" / "PACKDB.CRC", &check));
  std::istringstream lines(std::string(check.begin(), check.end()));
  std::string line;
  std::set<std::string> listed;
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    // getline splits at the line feed and leaves the carriage return of a DOS line end, which is
    // checked and then removed before parsing.
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    std::string name;
    std::uint32_t size = 0, crc = 0;
    ASSERT_TRUE(tev::install::parse_check_line(line, &name, &size, &crc)) << line;
    listed.insert(name);
    Bytes want;
    if (name.rfind("PACKDB.", 0) == 0) {
      // The digits after the seven characters of "PACKDB." give the disk number: PACKDB.01 gives
      // 1, which is index 0 of packdb_disks. The bound is checked before the element is used.
      ASSERT_EQ(d.packdb_disks.size() >= static_cast<std::size_t>(std::stoi(name.substr(7))), true);
      ASSERT_TRUE(read_file(dist_ / d.packdb_disks[static_cast<std::size_t>(std::stoi(name.substr(7)) - 1)] / name, &want));
    } else {
      ASSERT_TRUE(d.files.count(name)) << name;
      want = d.files[name];
    }
    EXPECT_EQ(size, want.size()) << name;
    EXPECT_EQ(crc, tev::install::crc32_update(0, want.data(), want.size())) << name;
  }
  std::set<std::string> expected;
  for (const auto& [name, bytes] : d.files) expected.insert(name);
  for (std::size_t k = 1; k <= d.packdb_disks.size(); ++k) expected.insert(packdb_file_name(static_cast<int>(k)));
  // Comparing whole sets finds a file without a line as well as a line without a file.
  EXPECT_EQ(listed, expected);
  // Needed on its own: had the reader wrongly counted the installer among the installed files, the
  // comparison above would accept it.
  EXPECT_EQ(listed.count("INSTALL"), 0u);
}

// The names directly inside a directory, sorted.
std::vector<std::string> top(const fs::path& dir) {
  // Hidden names are included, so a stage or a set-aside directory left behind shows up.
  std::vector<std::string> out;
  for (const auto& de : fs::directory_iterator(dir)) out.push_back(de.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Mkpackdb, DisksAreReplacedWholeOrNotAtAll) {
  // An earlier distribution of more disks than the new one. A rename
  // that fails at any step, or a run killed there (then cleaned up by the
  // next run), leaves the earlier disks byte for byte.
  const std::vector<std::string> earlier = {"--disk-size", "10240", (*root_ / "small").string(),
                                            dist_.string(), prog("TEV.EXE"), prog("INSTALL")};
  // Four times the disk size gives fewer disks, so old disks with higher numbers have to disappear
  // as well.
  const std::vector<std::string> newer = {"--disk-size", "40960", (*root_ / "small").string(),
                                          dist_.string(), prog("TEV.EXE")};
  for (bool kill : {false, true}) {
    int n = 0, earlier_disks = 0;
    for (;; ++n) {
      SCOPED_TRACE((kill ? "killed at rename " : "failed rename ") + std::to_string(n));
      // Each round starts from a fresh earlier distribution, so what one failure leaves behind
      // cannot affect the next.
      fs::remove_all(dist_);
      ASSERT_EQ(run(earlier), 0) << err_.str();
      // Something of the user's beside the disks, which must survive both a failed and a
      // successful run. It sorts after the DISK names, so it is the last entry of top().
      fs::create_directories(dist_ / "NOTES");
      write_bytes(dist_ / "NOTES" / "mine.txt", noise(10, 9));
      const auto before = tree(dist_);
      const auto names = top(dist_);
      // One less than the entries, because NOTES is not a disk.
      earlier_disks = static_cast<int>(names.size()) - 1;
      tev::writer::fail_rename_at(n, kill);
      const int code = run(newer);
      // Switched off at once; otherwise the recovery below and the next round's first run could
      // meet the failure too.
      tev::writer::fail_rename_at(-1);
      if (code == 0) break;
      if (kill) {
        // Does the cleaning up that the next run would do, but without writing a new distribution,
        // so the earlier tree can be compared. The prefix selects the directories that belong to
        // this program.
        EXPECT_EQ(tev::writer::recover_output_dir(dist_.string(), ".mkpackdb-"), "");
      } else {
        EXPECT_NE(err_.str().find("cannot move the disks"), std::string::npos) << err_.str();
      }
      EXPECT_EQ(tree(dist_), before);
      EXPECT_EQ(top(dist_), names);  // no hidden directory left
    }
    // The earlier disks aside, a rename, the new disks in, a rename.
    const int new_disks = static_cast<int>(top(dist_).size()) - 1;
    EXPECT_LT(new_disks, earlier_disks);
    // n is the first index at which no rename was left to fail, so it equals their number. With
    // six earlier disks and two new ones, for instance, it would be 6 + 1 + 2 + 1 = 10, the
    // renames being 0 to 9.
    EXPECT_EQ(n, earlier_disks + 1 + new_disks + 1);
    EXPECT_EQ(top(dist_).back(), "NOTES");
  }
}

// An output stream another thread may read while it is written.
class SharedText : public std::streambuf {
 public:
  std::string text() {
    // Returns a copy made under the lock, so the caller can search it while the other thread goes
    // on writing.
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 protected:
  int_type overflow(int_type c) override {
    // Eof means that there is no character to store; not_eof returns a value that does not signal
    // failure.
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    std::lock_guard<std::mutex> lock(mutex_);
    // No buffer is ever set up, so every character written comes through here and takes the lock.
    // A reader may therefore see half a line.
    text_ += static_cast<char>(c);
    return c;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

TEST_F(Mkpackdb, ASecondRunWaitsForTheOneWritingInsteadOfTakingItsStage) {
  // The test plays a run that is writing: it holds DISTDIR's lock and has
  // its stage there, which a recovery would take for a killed run's.
  fs::create_directories(dist_ / ".mkpackdb-new-running");
  write_bytes(dist_ / ".mkpackdb-new-running" / "PACKDB.01", noise(100, 4));
  tev::platform::DirLock lock;
  std::string message;
  // The lock must be held before the thread starts, or the second run could get it first and never
  // have to wait.
  ASSERT_EQ(tev::platform::try_lock_directory(dist_.string(), &lock, &message),
            tev::platform::DirLockResult::locked)
      << message;
  // An ostringstream would be a data race here, as this thread reads the text while the other
  // writes it. out needs no such care, because the test never reads it.
  SharedText err_text;
  std::ostream err(&err_text);
  std::ostringstream out;
  // Written by the second thread and read only after join, so it needs no lock.
  int code = -1;
  std::vector<std::string> args = {"--disk-size", "40960", (*root_ / "small").string(), dist_.string()};
  for (const auto& p : programs()) args.push_back(p);
  std::thread second([&] { code = mkpackdb_main(args, out, err); });
  bool said = false;
  // Looks every 5 ms and gives up after 20 seconds, so a missing message fails the test instead of
  // hanging it.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !said && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(5)))
    said = err_text.text().find("another mkpackdb run is writing into it; waiting for it to finish") !=
           std::string::npos;
  // EXPECT and not ASSERT from here to the join: leaving early would destroy a thread that can
  // still be joined, which ends the whole test program.
  EXPECT_TRUE(said) << err_text.text();
  EXPECT_TRUE(fs::exists(dist_ / ".mkpackdb-new-running" / "PACKDB.01")) << "the running one's stage is kept";
  EXPECT_FALSE(fs::exists(dist_ / "DISK1"));
  // The writer ends (its stage gone with it); the second run goes on.
  fs::remove_all(dist_ / ".mkpackdb-new-running");
  // Released only after the stage is gone, the order in which a real writer would finish, so the
  // second run finds nothing to recover.
  tev::platform::unlock_directory(&lock);
  second.join();
  EXPECT_EQ(code, 0) << err_text.text();
  expect_installs(*root_ / "small", 40960);
}

}  // namespace
