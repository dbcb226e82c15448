// From the public licence files to `tev call`: a weekly file written from
// tables (a club licence with its trustee in AM field 9, a renewed licence
// with its history in HS.dat) imported by mktevdb --uls, served by a
// resident TEVAPI, and asked by tev.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/import/uls_fixture.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

using nlohmann::json;
namespace fx = tev::importer::testing;

class ImportCallTest : public ProcessTest {};

TEST_F(ImportCallTest, TheTrusteeAndTheFirstLicenceReachTevCall) {
  fx::TempDir uls;
  fx::UlsFiles f;
  f.hd = {fx::hd_line({"1", "W1CLB", "A", "HA", "03/01/2021", "03/01/2031"}),
          fx::hd_line({"2", "K1REN", "A", "HA", "03/01/2021", "03/01/2031"})};
  f.en = {fx::en_line({"1", "W1CLB", "L", "Hilltop Radio Club", "", "", "", "", "1 Main St", "Dover", "DE", "19901",
                       "", "B"}),
          fx::en_line({"2", "K1REN", "L", "", "Pat", "", "Lee", "", "2 Main St", "Dover", "DE", "19901", "", "I"})};
  fx::Am club{"1", "W1CLB", "", ""};
  club.trustee = "K1REN";
  club.trustee_name = "Lee, Pat";
  f.am = {fx::am_line(club), fx::am_line({"2", "K1REN", "G", ""})};
  f.hs = {fx::hs_line({"2", "K1REN", "02/10/2001", "LIISS"}), fx::hs_line({"2", "K1REN", "03/01/2021", "SYSREN"})};
  fx::write_uls_dir(uls.path, f);
  Outcome m = run({bin("mktevdb"), "--uls", uls.str(), data_.path});
  ASSERT_EQ(m.code, 0) << m.err;
  EXPECT_NE(m.out.find("trustees: 1\n"), std::string::npos) << m.out;
  install({data_.path});

  Outcome c = run({bin("tev"), "call", "--format", "json", "W1CLB", "K1REN"}, {"TEV_CTY=/nonexistent"});
  ASSERT_EQ(c.code, 0) << c.err;
  const std::size_t nl = c.out.find('\n');
  json club_answer = json::parse(c.out.substr(0, nl));
  json person = json::parse(c.out.substr(nl + 1, c.out.find('\n', nl + 1) - nl - 1));
  EXPECT_EQ(club_answer["trustee"], "K1REN");
  EXPECT_EQ(club_answer["licence_class"], "C");
  EXPECT_EQ(club_answer["first_licensed_date"], "2021-03-01");  // no history: the grant
  EXPECT_TRUE(person["trustee"].is_null());
  EXPECT_EQ(person["first_licensed_date"], "2001-02-10");  // renewed: the first issue
}

}  // namespace
}  // namespace proc_test
