// The size and CRC-32 kept beside the writes match those of the file the
// writes leave, also when the position steps back within a block and the
// next writes go over what was there.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "install/crc32.h"
#include "install/written_crc.h"

namespace tev::install {
namespace {

TEST(WrittenCrc, FollowsTheFileThroughWritesAndStepsBack) {
  // Each step: write n bytes, or (negative) step back that many bytes.
  struct Case {
    const char* what;
    std::vector<long> steps;
  } const cases[] = {
      {"nothing", {}},
      {"one byte", {1}},
      {"whole blocks at once", {61440}},
      {"pieces across blocks", {100, 700, 1, 511, 2000}},
      {"back to the block start, then less than was there", {300, -300, 100}},
      {"back, then past the old end", {812, -300, 400}},
      {"back, then to the block's end exactly", {1280, -256, 512}},
      {"back after a block boundary piece", {1024, 40, -40, 40}},
      {"split sections", {9000, -296, 4000, -200, 3, -3, 700}},
  };
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> file;
    std::size_t pos = 0;
    WrittenCrc w;
    written_start(w);
    for (long s : c.steps) {
      if (s < 0) {
        ASSERT_TRUE(written_step_back(w, static_cast<std::uint32_t>(-s)));
        pos -= static_cast<std::size_t>(-s);
        continue;
      }
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s));
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      for (std::uint8_t b : bytes) {
        if (pos < file.size()) file[pos] = b; else file.push_back(b);
        ++pos;
      }
      written_put(w, bytes.data(), bytes.size());
    }
    EXPECT_EQ(written_size(w), file.size());
    EXPECT_EQ(written_value(w), crc32_update(0, file.data(), file.size()));
  }
}

TEST(WrittenCrc, AStepBackOutOfTheCurrentBlockIsRefused) {
  WrittenCrc w;
  written_start(w);
  std::vector<std::uint8_t> bytes(600, 1);
  written_put(w, bytes.data(), bytes.size());
  EXPECT_FALSE(written_step_back(w, 89));
  EXPECT_TRUE(written_step_back(w, 88));
  EXPECT_EQ(written_size(w), 600u);
  EXPECT_EQ(written_value(w), crc32_update(0, bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace tev::install
