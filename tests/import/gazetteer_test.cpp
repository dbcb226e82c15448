// The ZCTA gazetteer reader and the TEVDBL.DAT it feeds, from small tables
// written in both of the Census Bureau's layouts.
#include "tools/mktevdb/gazetteer.h"

#include <gtest/gtest.h>

#include "tools/writer/location_file.h"

namespace tev::mktevdb {
namespace {

// Builds small gazetteer tables as text, runs them through the parser and checks the positions,
// counts and messages that come back. The same three good rows serve the tests: parsed in both
// layouts, set around a bad row, and passed on as a data set to the location file writer. That
// last step checks the written bytes at fixed offsets, so a change to either the parsed units or
// the entry layout shows up here.
struct Row {
  std::string geoid, lat, lon;
};

// The tab-separated layout of the years before 2025 (the last header name
// padded with blanks), or the '|'-separated one with GEOIDFQ from 2025 on.
std::string gazetteer(const std::vector<Row>& rows, bool pipes) {
  std::string s;
  if (pipes) {
    s = "GEOID|GEOIDFQ|ALAND|AWATER|ALAND_SQMI|AWATER_SQMI|INTPTLAT|INTPTLONG\n";
    for (const Row& r : rows)
      s += r.geoid + "|860Z200US" + r.geoid + "|1000|0|0.4|0|" + r.lat + "|" + r.lon + "\n";
  } else {
    // The padded last header name, the blanks after each longitude and the CRLF ends must all be
    // stripped by the parser, or the column and its numbers would not be recognised.
    s = "GEOID\tALAND\tAWATER\tALAND_SQMI\tAWATER_SQMI\tINTPTLAT\tINTPTLONG          \r\n";
    for (const Row& r : rows) s += r.geoid + "\t1000\t0\t0.4\t0\t" + r.lat + "\t" + r.lon + "    \r\n";
  }
  return s;
}

// Deliberately not in ZIP order: 06111 comes before 00601, so the location file test can tell
// sorting from copying.
const std::vector<Row> kRows = {
    {"06111", "41.686500", "-72.730700"},
    {"00601", "18.180555", "-66.749961"},
    {"99501", "61.223000", "-149.856000"},
};

TEST(Gazetteer, ReadsBothLayouts) {
  for (bool pipes : {false, true}) {
    SCOPED_TRACE(pipes ? "2025 layout" : "older layout");
    GazetteerResult r;
    std::string error;
    ASSERT_TRUE(parse_gazetteer(gazetteer(kRows, pipes), "zcta.txt", r, error)) << error;
    ASSERT_EQ(r.positions.size(), 3u);
    EXPECT_EQ(r.lines, 3);
    EXPECT_TRUE(r.skipped.empty());
    EXPECT_EQ(r.positions[0].zip, "06111");
    EXPECT_EQ(r.positions[0].lat_e6, 41686500);
    EXPECT_EQ(r.positions[0].lon_e6, -72730700);
    EXPECT_EQ(r.positions[2].lon_e6, -149856000);
    EXPECT_EQ(r.positions[1].where, "zcta.txt:3");
  }
}

TEST(Gazetteer, BadLinesAreSkippedCountedAndNamed) {
  struct Case {
    Row row;
    const char* message;
  } cases[] = {
      {{"6111", "41.6", "-72.7"}, "zcta.txt:3: column 1: GEOID is not a five-digit ZIP code: 6111"},
      {{"06112", "north", "-72.7"}, "zcta.txt:3: column 7: latitude is not a number from -90 to 90: north"},
      {{"06112", "91.5", "-72.7"}, "zcta.txt:3: column 7: latitude is not a number from -90 to 90: 91.5"},
      {{"06112", "41.6", "-180.5"}, "zcta.txt:3: column 8: longitude is not a number from -180 to 180"},
      {{"06112", "41.6", "nan"}, "zcta.txt:3: column 8: longitude is not a number"},
      {{"06111", "41.6", "-72.7"}, "zcta.txt:3: column 1: ZIP code given twice (the first kept): 06111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    GazetteerResult r;
    std::string error;
    ASSERT_TRUE(parse_gazetteer(gazetteer({kRows[0], c.row, kRows[1]}, true), "zcta.txt", r, error));
    EXPECT_EQ(r.positions.size(), 2u);
    ASSERT_EQ(r.messages.size(), 1u);
    // Compares only the start, so an expected message may leave off its tail.
    EXPECT_EQ(r.messages[0].rfind(c.message, 0), 0u) << r.messages[0];
  }
  GazetteerResult r;
  std::string error;
  ASSERT_TRUE(parse_gazetteer("GEOID|INTPTLAT|INTPTLONG\n06111|41.6\n", "zcta.txt", r, error));
  EXPECT_EQ(r.skipped["too few fields"], 1);

  // A header lacking a needed column fails the whole parse, unlike a bad row, which is only
  // skipped.
  for (const char* header : {"", "GEOID|INTPTLAT\n", "ZIP\tLAT\tLON\n"}) {
    GazetteerResult none;
    EXPECT_FALSE(parse_gazetteer(header, "zcta.txt", none, error)) << header;
    EXPECT_EQ(error.rfind("zcta.txt", 0), 0u) << error;
  }
  EXPECT_FALSE(read_gazetteer("/nonexistent/zcta.txt", r, error));
}

TEST(LocationFile, SortedEntriesAfterTheHeader) {
  GazetteerResult r;
  std::string error;
  ASSERT_TRUE(parse_gazetteer(gazetteer(kRows, false), "zcta.txt", r, error));
  writer::DataSet set;
  set.label = "ULS270101";
  set.positions = r.positions;
  writer::Bytes out;
  ASSERT_EQ(writer::location_file(set, out), "");
  ASSERT_EQ(out.size(), 148u + 3 * 12);
  // Reads four bytes, lowest first. The top byte is cast before its shift because a negative
  // longitude sets its high bit, which would overflow a signed int.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(out[at] | out[at + 1] << 8 | out[at + 2] << 16 |
                                      static_cast<std::uint32_t>(out[at + 3]) << 24);
  };
  EXPECT_EQ(std::string(out.begin(), out.begin() + 9), "ULS270101");
  EXPECT_EQ(u32(144), 3u);
  // Entries are 12 bytes from offset 148: ZIP as a number (00601 becomes 601), latitude,
  // longitude.
  EXPECT_EQ(u32(148), 601u);
  EXPECT_EQ(u32(160), 6111u);
  EXPECT_EQ(u32(172), 99501u);
  EXPECT_EQ(static_cast<std::int32_t>(u32(176)), 61223000);
  EXPECT_EQ(static_cast<std::int32_t>(u32(180)), -149856000);

  set.positions.push_back(set.positions[0]);
  EXPECT_NE(writer::location_file(set, out).find("is given twice"), std::string::npos);
  // Alters the duplicate just added, so the format error replaces the duplicate one.
  set.positions.back().zip = "1234";
  EXPECT_NE(writer::location_file(set, out).find("is not five digits"), std::string::npos);
}

}  // namespace
}  // namespace tev::mktevdb
