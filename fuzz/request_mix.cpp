// The request mix: call signs, names, record numbers and texts that hit
// the small sets of the tests and the synthetic sets, in both data bases,
// each with every text made and with every text skipped, the scans over
// ranges and codes in and out of bounds, ZIP positions and trustees.
#include "fuzz/request_mix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "service/engine.h"

namespace tev::fuzz {
namespace {

struct Block {
  std::uint8_t b[request_block_size];
};

// Value-initialised, so whatever a caller leaves unset, including the tail of a short text, goes
// out as zero bytes.
Block make(int function, int db) {
  Block r{};
  r.b[0] = static_cast<std::uint8_t>(function);
  r.b[3] = static_cast<std::uint8_t>(db);
  return r;
}

// Low byte first, and only the low 16 bits of v: 127 is stored as 7F 00.
void put16(Block& r, int off, std::uint32_t v) {
  r.b[off] = static_cast<std::uint8_t>(v);
  r.b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Block& r, int off, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) r.b[off + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Copies at most room bytes and no terminator: W1AW in a field of 6 is followed by the two zeros
// make left, while AA9ZZZ fills the field to its end.
void text(Block& r, int off, const char* t, int room) {
  std::size_t n = std::strlen(t);
  if (n > static_cast<std::size_t>(room)) n = static_cast<std::size_t>(room);
  std::memcpy(r.b + off, t, n);
}

int serve(const Block& r) {
  std::uint8_t reply[reply_block_size];
  // The filler makes an unwritten reply visible: a status byte left at 0xEE reads as 238, above
  // the highest status 4, and ends the run below.
  std::memset(reply, 0xEE, sizeof reply);
  service_pass(r.b, reply);
  if (reply[0] > 4) {
    std::fprintf(stderr, "function %d gave status %d\n", r.b[0], reply[0]);
    std::abort();
  }
  return reply[0] == 4 ? 1 : 0;
}

const char* const calls[] = {"W1AW", "K1ABC", "N0M", "AA9ZZZ", "VE3ABC", "VA7XY", "K2ZZ", "W1USR", "A0A", "Z9ZZZ"};
const char* const surnames[] = {"SMITH", "BAKER", "ZZYZX", "A", "TREMBLAY", "SMITH JR", " "};
const char* const texts[] = {"A", "BOSTON", "NY", "MA", "SMITH", "ZZZZZZZZ", "1 ELM ST", "QC", " "};
// Beside ordinary record numbers stand the extremes: 0x7FFFFFFF is the largest signed 32-bit
// value, and 0xFFFFFFFF becomes -1 when taken as signed.
const std::uint32_t numbers[] = {0, 1, 2, 3, 7, 12, 100, 2999, 1048574, 0x7FFFFFFF, 0xFFFFFFFF};

}  // namespace

int run_request_mix() {
  int errors = 0;
  for (int db = 0; db <= 1; ++db) {
    for (std::uint16_t mask : {std::uint16_t{0}, std::uint16_t{127}}) {
      for (const char* c : calls) {
        Block r = make(4, db);
        put16(r, 4, mask);
        text(r, 6, c, 6);
        errors += serve(r);
      }
      for (std::uint32_t n : numbers) {
        Block r = make(5, db);
        put16(r, 4, mask);
        put32(r, 6, n);
        errors += serve(r);
        r.b[0] = 7;
        errors += serve(r);
      }
      for (std::uint32_t n = 0; n < 40; ++n) {  // a walk through the first blocks
        Block r = make(5, db);
        put16(r, 4, 127);
        put32(r, 6, n);
        errors += serve(r);
      }
      for (const char* s : surnames) {
        Block r = make(6, db);
        put16(r, 4, mask);
        text(r, 6, s, 20);
        text(r, 27, "JOHN", 11);
        errors += serve(r);
      }
    }
    for (int dict = 0; dict <= 5; ++dict) {
      for (const char* t : texts) {
        Block r = make(8, db);
        put16(r, 4, static_cast<std::uint32_t>(dict));
        text(r, 6, t, 35);
        errors += serve(r);
      }
    }
    for (int f : {0, 1, 2, 3, 22}) errors += serve(make(f, db));
    // Scans of every record and of ranges at the edges, with codes that
    // exist and codes that do not, into replies of every size.
    for (int f : {64, 65, 69, 69 + 256}) {  // 69 + 256: every town
      for (std::uint32_t first : numbers) {
        for (std::uint32_t count : {0u, 1u, 40u, 0xFFFFFFFFu}) {
          for (std::uint32_t code : {0u, 1u, 2u, 12u, 0xFFFFFFFFu}) {
            for (std::uint32_t length : {0u, 15u, 16u, 108u, 109u, 164u, 0xFFFFu}) {
              Block r = make(f & 255, db);
              put16(r, 4, length);
              if (f == 69 + 256) put16(r, 6, 1);
              put32(r, 8, first);
              put32(r, 12, count);
              put32(r, 16, code % 4 == 0 ? code : code / 2);
              put32(r, 20, code);
              errors += serve(r);
            }
          }
        }
      }
    }
  }
  for (const char* z : {"00501", "02101", "12345", "99999", "0000"}) {
    Block r = make(21, 0);
    text(r, 4, z, 5);
    errors += serve(r);
  }
  // Positions: first, present, absent, last, past the last, and requests
  // that are not five digits.
  for (const char* z : {"00501", "02101", "12345", "99950", "99999", "00000", "0000", "", "1234A", " 2101"}) {
    for (int db : {0, 1}) {
      Block r = make(66, db);
      text(r, 4, z, 5);
      errors += serve(r);
    }
  }
  // Trustees: found, not found, and requests that are no call sign.
  for (const char* c : {"W1AW", "w1aw", "AB0A", "K2ZZ", "K1ABC", "W1", "W1ABCD", "", "1AB", "WA1ABCD"}) {
    for (int db : {0, 1}) {
      Block r = make(68, db);
      text(r, 4, c, 7);
      errors += serve(r);
    }
  }
  for (const char* c : calls) {
    Block r = make(23, 0);
    text(r, 4, c, 6);
    errors += serve(r);
    Block v = make(24, 0);
    text(v, 6, c, 6);
    errors += serve(v);
  }
  return errors;
}

}  // namespace tev::fuzz
