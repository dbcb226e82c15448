// Distributions without a check file (older ones): they install as before,
// a note on the standard error stream after the closing line says that
// nothing vouched for them, and what the packed data say of themselves is
// checked all the same: the entries' counts against the manifest's sizes,
// the split form's section offsets, the end of every stream and the end of
// the packed data after the last entry.
#include <functional>
#include <random>
#include <sstream>

#include "install/check_list.h"
#include "install/installer_state.h"
#include "install/lz_pack.h"
#include "install/lz_unpack.h"
#include "platform/keyboard.h"
#include "tests/install/fixture.h"
#include "tools/mkpackdb/mkpackdb.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::install::test {
namespace {

TEST(LzStreamEnd, EveryStreamOfThePackerEndsSoundly) {
  // A false alarm would refuse a sound distribution: streams of every
  // length up to a few blocks, of both parameter sets, of noise, of runs
  // (long matches at the end) and of zero bytes.
  std::mt19937 rng(5);
  for (int params = 0; params < 2; ++params) {
    const int l = params == 0 ? 256 : 64, t = params == 0 ? 2 : 3;
    for (std::size_t n = 1; n < 1500; n += 1 + n / 20) {
      for (int kind = 0; kind < 3; ++kind) {
        std::vector<std::uint8_t> symbols(n);
        for (std::size_t i = 0; i < n; ++i) {
          symbols[i] = static_cast<std::uint8_t>(kind == 0 ? rng() % l : kind == 1 ? (i / 70) % l : 0);
        }
        std::vector<std::uint8_t> stream;
        ASSERT_TRUE(lz_pack(symbols.data(), n, l, t, stream));
        stream.push_back(0xA5);  // the byte beyond, which may hold anything
        std::size_t at = 0;
        std::vector<std::uint8_t> back;
        EXPECT_TRUE(lz_unpack(static_cast<std::uint32_t>(n), l, t,
                              [&] { return at < stream.size() ? stream[at++] : std::uint8_t{0xFF}; },
                              [&](std::uint8_t s) { back.push_back(s); }))
            << "params " << l << " length " << n << " kind " << kind;
        EXPECT_EQ(back, symbols);
      }
    }
  }
}

TEST(LzStreamEnd, AMatchPastTheCountOrBitsLeftOverAreNoSoundEnd) {
  std::vector<std::uint8_t> symbols(200, 7);  // a literal, then long matches
  std::vector<std::uint8_t> stream;
  ASSERT_TRUE(lz_pack(symbols.data(), symbols.size(), 256, 2, stream));
  stream.push_back(0);
  auto decode = [&](std::uint32_t count, const std::vector<std::uint8_t>& s) {
    std::size_t at = 0;
    return lz_unpack(count, 256, 2, [&] { return at < s.size() ? s[at++] : std::uint8_t{0}; },
                     [](std::uint8_t) {});
  };
  EXPECT_TRUE(decode(200, stream));
  EXPECT_FALSE(decode(199, stream));  // the last match runs past the count
  // The stream's last byte with a fill bit set.
  std::vector<std::uint8_t> filled = stream;
  filled[filled.size() - 2] = static_cast<std::uint8_t>(filled[filled.size() - 2] | 1);
  EXPECT_FALSE(decode(200, filled));
}

class UnverifiedTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    data = home + "/data";
    // The set without ZIP positions: its last entry is then TEVDBVE.DAT.
    tev::writer::DataSet set = tev::writer::synthetic_data_set(800, 7);
    set.with_positions = false;
    ASSERT_TRUE(tev::writer::write_data_set(set, data).ok);
    write_file(home + "/TEV.EXE", std::string("MZ the main program"));
    mkpackdb::Options o;
    o.data_dir = data;
    o.dist_dir = home + "/dist";
    o.disk_size = 16384;  // three disks; PACKDB.03 holds the last entry, packed
    o.program_files = {home + "/TEV.EXE"};
    std::ostringstream out, err;
    ASSERT_EQ(mkpackdb::run_mkpackdb(o, out, err), 0) << err.str();
    // Every disk's files on the one floppy (PACKDB files follow each other
    // without a box), all but the check file.
    for (int d = 1; tev::test::exists(home + "/dist/DISK" + std::to_string(d)); ++d) {
      const std::string dir = home + "/dist/DISK" + std::to_string(d);
      for (const std::string& n : tev::test::list_dir(dir)) {
        if (n != "PACKDB.CRC") files.emplace_back(n, read_file(dir + "/" + n));
      }
    }
    ASSERT_FALSE(packdb(3).empty());
    ASSERT_TRUE(packdb(4).empty());
    put_disk();
  }
  void put_disk() {
    empty_dir(disk);
    for (const auto& [name, bytes] : files) write_file(disk + "/" + name, bytes);
  }
  std::string packdb(std::size_t n) {
    for (const auto& f : files) {
      if (f.first == packdb_name(n)) return f.second;
    }
    return "";
  }
  // One run into an empty destination; the error box's message (or the
  // Insert Disk box's line) and the standard error stream are noted.
  int install() {
    keys = platform::QueuedKeys();
    keys.on_empty = [] { throw std::runtime_error("no key"); };
    host.out.clear();
    reset_installer_state(&screen, &keys, &speaker, &host);
    EXPECT_TRUE(reserve_buffers(kDefaultInputBytes));
    tev::test::remove_tree(dest);
    push_start_keys();
    keys.push_action([&] { box = row(17, 4, 77) + row(10, 28, 52); });
    keys.push('x');  // the fatal box or the completion screen
    box.clear();
    return run();
  }
  bool installed_exactly() {
    for (const std::string& n : tev::test::list_dir(data)) {
      if (n != "USERDB.DAT" && read_file(dest + "/" + n) != read_file(data + "/" + n)) return false;
    }
    return true;
  }

  std::string data;
  std::vector<std::pair<std::string, std::string>> files;
  std::string box;
};

TEST_F(UnverifiedTest, ASoundDistributionInstallsAndTheRunSaysItWasNotVerified) {
  EXPECT_EQ(install(), 0);
  EXPECT_EQ(host.out, kDone);
  EXPECT_EQ(err, std::string("\n") + kUnverifiedNote + "\n");
  EXPECT_TRUE(installed_exactly());
}

enum class Outcome { done, damaged, asks_for_disk };

TEST_F(UnverifiedTest, WhatThePackedDataSayOfThemselvesIsChecked) {
  // PACKDB.03 holds the last entry, TEVDBVE.DAT packed: its count at
  // bytes 0 to 3, then its stream, then padding to its block's end.
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    Outcome outcome;
  };
  auto flip = [](std::size_t at, int mask) {
    return [at, mask](std::string& b) { b[at] = static_cast<char>(b[at] ^ mask); };
  };
  const Case cases[] = {
      {"the count's low byte", flip(0, 0x01), Outcome::damaged},
      {"the count's high byte", flip(3, 0x40), Outcome::damaged},
      {"a byte in the middle of the stream", flip(1470, 0x10), Outcome::damaged},
      {"the stream's first byte", flip(4, 0x10), Outcome::asks_for_disk},  // it runs past the end
      {"data after the last entry", [](std::string& b) { b += std::string(511, '\0') + "x"; }, Outcome::damaged},
      {"a block of zeros after the last entry", [](std::string& b) { b += std::string(512, '\0'); }, Outcome::done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = packdb(3);
    c.change(bytes);
    write_file(disk + "/PACKDB.03", bytes);
    int status = -1;
    try {
      status = install();
    } catch (const std::exception&) {
      // Waiting at a box for a key that never comes.
    }
    switch (c.outcome) {
      case Outcome::done:
        EXPECT_EQ(status, 0);
        EXPECT_EQ(host.out, kDone);
        EXPECT_TRUE(installed_exactly());
        break;
      case Outcome::damaged:
        EXPECT_EQ(status, 1);
        EXPECT_EQ(host.out, kFatal);
        EXPECT_EQ(box.rfind("ERROR: Damaged file C:\\TEV\\TEVDBVE.DAT", 0), 0u) << box;
        EXPECT_EQ(tev::test::list_dir(dest), std::vector<std::string>{});
        break;
      case Outcome::asks_for_disk:
        EXPECT_EQ(status, -1);
        EXPECT_EQ(host.out, "");
        EXPECT_NE(box.find("Insert Disk 2 in C:"), std::string::npos) << box;
        break;
    }
  }
}

TEST_F(UnverifiedTest, NoFlippedByteOfPackdb03EndsInAnUnmarkedSuccess) {
  // A byte flipped at every 11th place of PACKDB.03: the run ends in the
  // "Damaged file" box with nothing left, asks for a disk past the end, or
  // completes, and then it says that nothing vouched for the data. Flips in
  // a match's position bits change no length and no stream end, so some
  // go through; the checks catch a good share of the rest.
  const std::string original = packdb(3);
  int damaged = 0, asked = 0, through = 0, harmless = 0;
  for (std::size_t at = 0; at < original.size(); at += 11) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::string bytes = original;
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (at % 8)));
    write_file(disk + "/PACKDB.03", bytes);
    int status = -1;
    try {
      status = install();
    } catch (const std::exception&) {
      EXPECT_NE(box.find("Insert Disk 2 in C:"), std::string::npos) << box;
      ++asked;
      continue;
    }
    if (status == 0) {
      EXPECT_EQ(host.out, kDone);
      EXPECT_EQ(err, std::string("\n") + kUnverifiedNote + "\n");
      ++(installed_exactly() ? harmless : through);
    } else {
      EXPECT_EQ(host.out, kFatal);
      EXPECT_EQ(box.rfind("ERROR: Damaged file C:\\TEV\\TEVDBVE.DAT", 0), 0u) << box;
      EXPECT_EQ(tev::test::list_dir(dest), std::vector<std::string>{});
      ++damaged;
    }
  }
  std::printf("PACKDB.03 flips: %d damaged, %d ask for a disk, %d through, %d harmless\n", damaged, asked,
              through, harmless);
  EXPECT_GT(damaged, (damaged + asked + through) / 4);
}

}  // namespace
}  // namespace tev::install::test
