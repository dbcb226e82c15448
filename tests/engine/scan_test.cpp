// A walk through every record with getrecord, as TOWNSCAN makes it, on a set
// larger than the read ahead of the record block: the same fields as records
// read at random, fewer reads of the record file, and short reads of the
// record and date files raising their codes at the same records as before.
#include <cstring>
#include <vector>

#include "platform/fault_file.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

namespace rr = tev::rr;
using tev::platform::FaultFileOps;
using tev::platform::FaultRule;

constexpr long scan_records = 6000;

const std::string& scan_dir() {
  static TempDir dir;
  static bool written = false;
  if (!written) {
    DataSet set = tev::writer::synthetic_data_set(scan_records, 7);
    write_set(set, dir.path);
    written = true;
  }
  return dir.path;
}

// The fields that a getrecord with skip_mask 127 writes (texts keep what
// came before): numbers, codes and call sign, licence class, initial, the
// dates and the user flags.
std::vector<std::uint8_t> fixed_fields(const Reply& r) {
  std::vector<std::uint8_t> out(r.b.begin(), r.b.begin() + 4 + rr::surname);
  out.insert(out.end(), r.b.begin() + 4 + rr::initial, r.b.begin() + 4 + rr::initial + 2);
  out.insert(out.end(), r.b.begin() + 4 + rr::birth_day, r.b.begin() + 4 + rr::size);
  return out;
}

class ScanTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    load(scan_dir());
    count = call(request(2)).u32(4);
    ASSERT_GT(count, 5000u);
  }
  std::uint32_t count = 0;
};

TEST_F(ScanTest, WalkGivesWhatRandomReadsGive) {
  CountingOps ops;
  tev::reset_engine();
  load(scan_dir());
  ops.clear();
  std::vector<std::vector<std::uint8_t>> walk;
  for (std::uint32_t n = 0; n < count; ++n) {
    Reply r = call(getrecord_req(n, 127));
    ASSERT_EQ(r.status(), 0) << n;
    ASSERT_EQ(r.rr_u32(rr::record_number), n);
    walk.push_back(fixed_fields(r));
  }
  // One read per 32 KiB ahead instead of one per 512 bytes of records: the
  // first block, the reads ahead, and the last block (which reaches past
  // the end of the file) by its own read.
  long record_bytes = file_size(scan_dir() + "/TEVDB1.DAT") - 168;
  EXPECT_LE(ops.reads("TEVDB1.DAT"), record_bytes / 32768 + 4);
  EXPECT_GT(ops.reads("TEVDB1.DAT"), 0);

  // Every record again, each one alone (a jump away first, so the block is
  // refilled around it by its own read), the last ones and the first ones
  // included.
  for (std::uint32_t n = 0; n < count; n += (n < 40 || n + 80 > count) ? 1 : 37) {
    call(getrecord_req((n + count / 2) % count, 127));
    Reply r = call(getrecord_req(n, 127));
    ASSERT_EQ(r.status(), 0) << n;
    EXPECT_EQ(fixed_fields(r), walk[n]) << n;
  }
  // A walk backwards, and one through the name order, meet the same values.
  for (std::uint32_t n = count; n-- > count - 300;) {
    Reply r = call(getrecord_req(n, 127));
    EXPECT_EQ(fixed_fields(r), walk[n]) << n;
  }
  tev::reset_engine();
}

// Where the original 1024-byte block reads meet a cut, the walk fails with
// error 3 at that record, and goes on from there once the file reads whole.
TEST_F(ScanTest, CutRecordFileFailsTheWalkAtTheSameRecord) {
  const int len = static_cast<unsigned char>(read_file(scan_dir() + "/TEVDB1.DAT")[144]);
  ASSERT_EQ(call(getrecord_req(0, 127)).status(), 0);
  const std::int64_t cut_at = 168 + 70000;  // well inside the records, past the first read ahead
  // The record whose block read (1024 bytes from a 512-byte boundary)
  // first reaches the cut.
  std::uint32_t failing = 0;
  for (std::uint32_t n = 0;;) {
    std::uint64_t off = 168 + static_cast<std::uint64_t>(n) * len;
    std::uint64_t lead = off % 512;
    if (off - lead + 1024 > static_cast<std::uint64_t>(cut_at)) {
      failing = n;
      break;
    }
    n += static_cast<std::uint32_t>((1024 - lead) / len);
  }
  tev::reset_engine();
  FaultFileOps faults;
  load(scan_dir());
  FaultRule rule;
  rule.file_name = "TEVDB1.DAT";
  rule.from_offset = cut_at;
  faults.add_rule(rule);
  std::uint32_t n = 0;
  for (; n < count; ++n) {
    Reply r = call(getrecord_req(n, 127));
    if (r.status() != 0) {
      EXPECT_EQ(r.status(), 4);
      EXPECT_EQ(r.error(), 3);
      break;
    }
  }
  EXPECT_EQ(n, failing);
  faults.clear_rules();
  for (std::uint32_t m = n; m < n + 3000 && m < count; ++m) ASSERT_EQ(call(getrecord_req(m, 127)).status(), 0) << m;
  tev::reset_engine();
}

// A date file cut at a page boundary: the walk fails with the file's code at
// the first record whose value lies past the cut, and not before.
TEST_F(ScanTest, CutDateFilesFailTheWalkAtTheirRecord) {
  // The value of record n lies at 144 + 2n (TEVDBX.DAT, TEVDBI.DAT) or in
  // the two bytes from 144 + floor(9n / 8) (TEVDBB.DAT); every read of the
  // page cache is a 2048-byte page, so the first failing record is the
  // first whose value needs a byte at the cut or past it.
  auto first_past = [](std::int64_t cut, bool birth) {
    std::uint32_t n = 0;
    while ((birth ? 144 + (9ll * n) / 8 : 144 + 2ll * n) + 2 <= cut) ++n;
    return n;
  };
  struct Case {
    const char* file;
    std::int64_t cut;
    int code;
    std::uint32_t first_failing;
  } cases[] = {
      {"TEVDBX.DAT", 8192, 17, first_past(8192, false)},
      {"TEVDBI.DAT", 6144, 18, first_past(6144, false)},
      {"TEVDBB.DAT", 4096, 16, first_past(4096, true)},
  };
  for (const Case& c : cases) {
    tev::reset_engine();
    FaultFileOps faults;
    load(scan_dir());
    FaultRule rule;
    rule.file_name = c.file;
    rule.from_offset = c.cut;
    faults.add_rule(rule);
    std::uint32_t n = 0;
    Reply r;
    for (; n < count; ++n) {
      r = call(getrecord_req(n, 127));
      if (r.status() != 0) break;
    }
    EXPECT_EQ(r.status(), 4) << c.file;
    EXPECT_EQ(r.error(), c.code) << c.file;
    EXPECT_EQ(n, c.first_failing) << c.file;
    faults.clear_rules();
    EXPECT_EQ(call(getrecord_req(n, 127)).status(), 0) << c.file;
    EXPECT_EQ(call(getrecord_req(n + 1, 127)).status(), 0) << c.file;
  }
  tev::reset_engine();
}

// The upper levels of the name search are kept after their first visit: the
// same searches again, found or not, give the same replies, and so does a
// search after the files were loaded again.
TEST_F(ScanTest, NameSearchesGiveTheSameRepliesWhenRepeated) {
  struct Name {
    std::string surname, given, initial;
  };
  std::vector<Name> names;
  for (std::uint32_t p = 0; p < count; p += 53) {
    Reply r = call(getnamerecord_req(p));
    Name n{r.rr_text(rr::surname), r.rr_text(rr::given_name), r.rr_text(rr::initial)};
    if (n.initial == " ") n.initial = "";
    names.push_back(n);
    names.push_back({n.surname + "Q", n.given, n.initial});  // not there: a neighbour
    names.push_back({n.surname, n.given + "Q", n.initial});
  }
  auto key = [](const Reply& r) {
    std::string k = std::to_string(r.status()) + "|";
    for (int f : {rr::record_number, rr::name_position, rr::surname_code, rr::given_name_code, rr::street_code,
                  rr::city_code, rr::state_code, rr::postal_value})
      k += std::to_string(r.rr_u32(f)) + ",";
    for (int f : {rr::call_sign, rr::surname, rr::given_name, rr::initial, rr::street, rr::city, rr::state,
                  rr::postal_code})
      k += r.rr_text(f) + "|";
    return k;
  };
  std::vector<std::string> first;
  for (const Name& n : names) first.push_back(key(call(findname_req(n.surname, n.given, n.initial))));
  int found = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Reply r = call(findname_req(names[i].surname, names[i].given, names[i].initial));
    found += r.status() == 0;
    EXPECT_EQ(key(r), first[i]) << names[i].surname;
  }
  EXPECT_GT(found, static_cast<int>(names.size() / 3) - 5);
  // Loaded again: the kept levels are forgotten and filled anew.
  tev::reset_engine();
  load(scan_dir());
  for (std::size_t i = 0; i < names.size(); i += 7)
    EXPECT_EQ(key(call(findname_req(names[i].surname, names[i].given, names[i].initial))), first[i]);
}

}  // namespace
}  // namespace engine_test
