// The ISED amateur list reader on small synthetic lists.
#include <gtest/gtest.h>

#include <map>

#include "tests/import/uls_fixture.h"
#include "tools/importer/ised_import.h"

namespace tev::importer {
namespace {

using namespace testing;

// Feeds small semicolon-separated lists through import_ised and checks the records and counts that
// come back. read_list writes the lines to a file, runs the import and gathers its outcome, with
// the records keyed by call sign, in one IsedResult. The tests then look at single records for the
// mapping and at the summary for what was skipped or adjusted. Reasons are looked up by their
// exact text, so rewording one in the importer means changing it here too.
struct IsedResult {
  bool ok = false;
  std::string error;
  std::map<std::string, writer::Record> by_call;
  Summary summary;
};

IsedResult read_list(const std::vector<std::string>& lines) {
  TempDir dir;
  write_lines(dir.str("amateur_delim.txt"), lines);
  IsedResult r;
  std::vector<writer::Record> records;
  r.ok = import_ised(dir.str("amateur_delim.txt"), records, r.summary, nullptr, r.error);
  // A call sign that came through twice would leave its later record here. For VE3ABC that would
  // show as SECOND ROW instead of JEAN TREMBLAY.
  for (auto& rec : records) r.by_call[rec.call_sign] = rec;
  return r;
}

TEST(IsedImport, MapsPersonsClubsAndProvinces) {
  // The list starts with a UTF-8 byte order mark, which must not become part of the first column's
  // name. The first five rows are to be taken; each of the other six fails for a different reason.
  IsedResult r = read_list({
      std::string("\xEF\xBB\xBF") + kIsedHeader,
      ised_line({"VE3ABC", " Jean ", "Tremblay", "123 Rue Principale", "Montr\xC3\xA9" "al", "QC",
                 "H2X 1Y4"}),
      ised_line({"VA3CLB", "", "", "", "", "", "", "Ottawa Valley Amateur", "Radio Club",
                 "PO Box 5", "Ottawa", "ON", "K1A 0B1"}),
      ised_line({"VE2CLB", "", "", "7 Rue du Club", "Laval", "QC", "H7A1A1", "Club Laval", ""}),
      ised_line({"VE7XYZ", "Sam", "Fraser", "1 Beach Ave", "Vancouver", "", "V6B 1A1"}),
      ised_line({"VY0ABC", "Ana", "Kilabuk", "Box 12", "Iqaluit", " ", "X0A0H0"}),
      ised_line({"VE3ABC", "Second", "Row", "", "Toronto", "ON", "M5V2T6"}),
      ised_line({"CY0AAA", "Island", "Op", "", "Sable", "NS", "B0J1A0"}),
      ised_line({"VE1BAD", "Bad", "Postal", "", "Halifax", "NS", "12345"}),
      ised_line({"VE9ZZZ", "No", "Province", "", "Nowhere", "", "Z1Z1Z1"}),
      ised_line({"VE3TOOLONG", "A", "B", "", "C", "ON", "K1A0B1"}),
      "VE4SHO;short;row",
  });
  ASSERT_TRUE(r.ok) << r.error;
  const SourceSummary& s = r.summary.ised;
  EXPECT_EQ(s.read, 11);
  EXPECT_EQ(s.taken, 5);
  // Every row ends up either taken or skipped: 11 = 5 + 6. Adjusted rows are among those taken and
  // are not added a third time.
  EXPECT_EQ(s.read, s.taken + s.skipped_total());

  const writer::Record& p = r.by_call.at("VE3ABC");
  EXPECT_EQ(p.given_name, "JEAN");
  EXPECT_EQ(p.surname, "TREMBLAY");
  EXPECT_EQ(p.street, "123 RUE PRINCIPALE");
  // The accented letter is two bytes of UTF-8 and comes out as a plain E. In the input the literal
  // is broken before "al" because a hex escape would otherwise swallow the "a".
  EXPECT_EQ(p.city, "MONTREAL");
  EXPECT_EQ(p.state, "QC");
  EXPECT_EQ(p.postal_code, "H2X1Y4");  // written with a blank, packed without

  // Club: both names joined (cut to 24), address from the club columns.
  const writer::Record& c = r.by_call.at("VA3CLB");
  // OTTAWA VALLEY AMATEUR is 21 characters; with the joining blank that makes 22, which leaves
  // room for two letters of the second name.
  EXPECT_EQ(c.surname, "OTTAWA VALLEY AMATEUR RA");
  EXPECT_EQ(c.given_name, "");
  EXPECT_EQ(c.street, "PO BOX 5");
  EXPECT_EQ(c.city, "OTTAWA");
  EXPECT_EQ(c.state, "ON");
  EXPECT_EQ(c.postal_code, "K1A0B1");
  // A club row with its own address keeps it.
  EXPECT_EQ(r.by_call.at("VE2CLB").surname, "CLUB LAVAL");
  EXPECT_EQ(r.by_call.at("VE2CLB").street, "7 RUE DU CLUB");

  // A blank province comes from the postal code.
  EXPECT_EQ(r.by_call.at("VE7XYZ").state, "BC");
  // This province was written as a single blank, which counts as empty. X begins the postal codes
  // of both Nunavut and the Northwest Territories, so the first letter alone could not give NU.
  EXPECT_EQ(r.by_call.at("VY0ABC").state, "NU");
  // VE7XYZ and VY0ABC. VE9ZZZ has a blank province too, but its Z1Z1Z1 leads to none, so it is
  // skipped and not counted here.
  EXPECT_EQ(s.adjusted.at("blank province taken from the postal code"), 2);

  EXPECT_EQ(s.skipped.at("duplicate call sign (the first row kept)"), 1);
  // CY0AAA has a valid province and postal code, so only its prefix can keep it out.
  EXPECT_EQ(s.skipped.at("call sign does not begin with V"), 1);
  EXPECT_EQ(s.skipped.at("postal code not of the form A1B2C3"), 1);
  EXPECT_EQ(s.skipped.at("no province, and none from the postal code"), 1);
  EXPECT_EQ(s.skipped.at("call sign the six-character form cannot hold"), 1);
  EXPECT_EQ(s.skipped.at("row with a wrong number of fields"), 1);
}

// Each row names a club, and the club's city and postal code decide whose address is used. The
// address is taken from one side as a whole: VE3HOM keeps the holder's street although the club
// columns hold one.
TEST(IsedImport, AClubIsFoundInItsOwnTownWhenItsCityIsFilled) {
  IsedResult r = read_list({
      kIsedHeader,
      // Holder's home and the club's own address: the club's.
      ised_line({"VE3OWN", "Ann", "Home", "1 Home St", "Kanata", "ON", "K2K 1A1", "Ottawa ARC", "",
                 "50 Club Rd", "Ottawa", "ON", "K1A 0B1"}),
      // No club city: the holder's address, as for a person.
      ised_line({"VE3HOM", "Bo", "Home", "2 Home St", "Kanata", "ON", "K2K 1A2", "Kanata ARC", "",
                 "9 Somewhere", "", "ON", "K1A 0B2"}),
      // A club city but no usable club postal code: the holder's address.
      ised_line({"VE3BAD", "Cy", "Home", "3 Home St", "Kanata", "ON", "K2K 1A3", "Bad ARC", "",
                 "8 Club Rd", "Ottawa", "ON", "none"}),
      // A club province left blank comes from the club's postal code.
      ised_line({"VE2PRV", "", "", "", "", "", "", "Laval ARC", "", "7 Rue du Club", "Laval", "",
                 "H7A 1A1"}),
      // No holder's address at all and no club city: the club's street and
      // postal code all the same.
      ised_line({"VE3NOC", "", "", "", "", "", "", "Nepean ARC", "", "PO Box 9", "", "ON",
                 "K2G 1A1"}),
  });
  ASSERT_TRUE(r.ok) << r.error;
  struct Want {
    const char* call;
    const char* street;
    const char* city;
    const char* state;
    const char* postal;
  } want[] = {{"VE3OWN", "50 CLUB RD", "OTTAWA", "ON", "K1A0B1"},
              {"VE3HOM", "2 HOME ST", "KANATA", "ON", "K2K1A2"},
              {"VE3BAD", "3 HOME ST", "KANATA", "ON", "K2K1A3"},
              {"VE2PRV", "7 RUE DU CLUB", "LAVAL", "QC", "H7A1A1"},
              {"VE3NOC", "PO BOX 9", "", "ON", "K2G1A1"}};
  for (const Want& w : want) {
    // Stops with the call sign named; at() on a missing key would only throw.
    ASSERT_TRUE(r.by_call.count(w.call)) << w.call;
    const writer::Record& c = r.by_call.at(w.call);
    EXPECT_EQ(c.street, w.street) << w.call;
    EXPECT_EQ(c.city, w.city) << w.call;
    EXPECT_EQ(c.state, w.state) << w.call;
    EXPECT_EQ(c.postal_code, w.postal) << w.call;
    // Ann, Bo and Cy are in the input, but a record under a club's name carries no given name.
    EXPECT_EQ(c.given_name, "") << w.call;
  }
  // Only VE3BAD counts. VE3HOM also falls back to the holder, but for want of a club city, not of
  // a postal code.
  EXPECT_EQ(r.summary.ised.adjusted.at(
                "club address without a postal code of the form A1B2C3, the holder's taken"),
            1);
}

TEST(IsedImport, ColumnsAreFoundByNameInAnyOrder) {
  // Capitals in a column name do not matter, a column the importer does not know is passed over,
  // and the lower-case call sign is stored in capitals.
  IsedResult r = read_list({
      "Postal_Code;CITY;surname;callsign;extra;first_name;prov_cd;address_line",
      "T2P 1J9;Calgary;Wong;ve6qrs;x;Lee;AB;5 Ave SW",
  });
  ASSERT_TRUE(r.ok) << r.error;
  const writer::Record& w = r.by_call.at("VE6QRS");
  EXPECT_EQ(w.surname, "WONG");
  EXPECT_EQ(w.given_name, "LEE");
  EXPECT_EQ(w.city, "CALGARY");
  EXPECT_EQ(w.street, "5 AVE SW");
  EXPECT_EQ(w.postal_code, "T2P1J9");
}

TEST(IsedImport, RefusesAMissingFileOrColumn) {
  // A header alone is enough, since the missing column makes the import fail even with no rows to
  // read.
  IsedResult r = read_list({"callsign;first_name;surname;city;prov_cd;postal_code"});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("no column address_line"), std::string::npos) << r.error;

  Summary summary;
  std::vector<writer::Record> records;
  std::string error;
  // Called directly because read_list creates the file it reads.
  EXPECT_FALSE(import_ised("/nonexistent/amateur_delim.txt", records, summary, nullptr, error));
  EXPECT_NE(error.find("no such file"), std::string::npos) << error;
}

}  // namespace
}  // namespace tev::importer
