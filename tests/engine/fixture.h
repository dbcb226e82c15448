// Test fixtures of the engine: temporary data directories written by our
// data set writer from small readable tables, request builders and reply
// readers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "platform/dos_file.h"

#include "service/engine.h"
#include "tests/support/files.h"
#include "service/state.h"
#include "tools/writer/tevdb_writer.h"

namespace engine_test {

using tev::writer::DataSet;
using tev::writer::Record;

using tev::test::TempDir;

// One main-data-base record, the fields most tests care about.
Record rec(const std::string& call, const std::string& surname, const std::string& given,
           const std::string& initial, const std::string& street, const std::string& city,
           const std::string& state, const std::string& postal, char cls = 'G', int birth_year = 50);

// The small data set most tests share: a dozen main records around SMITH,
// JOHN and the BAKER / BAKERS / BALL dictionary example, three Canadian
// records, date files, ZIP texts, cross-reference pairs and user entries.
DataSet small_set();

// The directory of small_set(), written once per test binary.
const std::string& small_dir();

// Writes set into dir (fails the test on a writer error).
void write_set(const DataSet& set, const std::string& dir);

// File helpers for damaging a written set.
using tev::test::read_file;
using tev::test::write_file;
void patch(const std::string& path, long offset, const std::string& bytes);
void truncate_file(const std::string& path, long size);
void remove_file(const std::string& path);
long file_size(const std::string& path);

using Request = std::array<std::uint8_t, tev::request_block_size>;

struct Reply {
  std::array<std::uint8_t, tev::reply_block_size> b{};
  int status() const { return b[0]; }
  int error() const { return b[1]; }
  std::uint16_t u16(int off) const { return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8)); }
  std::uint32_t u32(int off) const {
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
  }
  std::string text(int off) const { return reinterpret_cast<const char*>(b.data() + off); }
  // ResultRecord fields (reply offset 4 on).
  std::string rr_text(int field) const { return text(4 + field); }
  std::uint32_t rr_u32(int field) const { return u32(4 + field); }
  std::uint16_t rr_u16(int field) const { return u16(4 + field); }
  std::uint8_t rr_u8(int field) const { return b[4 + field]; }
};

Request request(int function, int db = 0);
void put_text(Request& r, int off, const std::string& text);
void put16(Request& r, int off, std::uint16_t v);
void put32(Request& r, int off, std::uint32_t v);

Request findcall_req(const std::string& call, std::uint16_t mask = 0, int db = 0);
Request getrecord_req(std::uint32_t n, std::uint16_t mask = 0, int db = 0);
Request findname_req(const std::string& surname, const std::string& given, const std::string& initial,
                     std::uint16_t mask = 0, int db = 0);
Request getnamerecord_req(std::uint32_t p, std::uint16_t mask = 0, int db = 0);
Request getdictcode_req(int dict, const std::string& text, int db = 0);
Request getziptext_req(const std::string& zip);
Request getxref_req(const std::string& call);
Request getxrefrev_req(const std::string& call);

// Serves one request; the reply starts as `fill` bytes so untouched bytes
// show.
Reply call(const Request& r, std::uint8_t fill = 0xEE);

// A FileOps over the real one that counts reads and opens, per base name.
struct CountingOps : tev::platform::FileOps {
  CountingOps();
  ~CountingOps() override;
  int open_read(const char* host_path) override;
  int open_read_write(const char* host_path) override;
  long pread(int fd, void* buf, std::size_t n, std::uint64_t offset) override;
  void close(int fd) override;
  long reads(const std::string& name) const;
  long opens(const std::string& name) const;
  void clear();
  std::map<int, std::string> names;
  std::map<std::string, long> read_count;
  std::map<std::string, long> open_count;
};

// Resets the engine before and after every test.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { tev::reset_engine(); }
  void TearDown() override { tev::reset_engine(); }
  // Loads dir (and its user data base); fails the test on any message.
  void load(const std::string& dir);
  // Loads the data files of dir: the loader's message, "<ok>" for none.
  static std::string load_message_of(const std::string& dir);
};

// v as four little-endian bytes (to patch a count or a key into a file).
std::string le32(std::uint32_t v);

}  // namespace engine_test
