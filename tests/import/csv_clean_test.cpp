// mktevdb's CSV tables go through the importer's text cleaner: accented
// texts in UTF-8 and in Windows-1252, typographic signs, long texts; what
// cleaning changed is counted and the first changes named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/import/uls_fixture.h"
#include "tools/mktevdb/options.h"

namespace tev::importer {
namespace {

using namespace testing;

// Opened in binary so that line ends arrive unchanged. A file that can't be opened gives an empty
// string, and the searches in it then fail.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the tool inside the test process and replaces both texts with what this run wrote.
int run(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  int rc = mktevdb::run_mktevdb(args, o, e);
  out = o.str();
  err = e.str();
  return rc;
}

TEST(CsvTextCleaning, AccentedTextsInUtf8AndWindows1252) {
  TempDir dir;
  // UTF-8 and Windows-1252 cells stand in one table, so the encoding can't be settled once for a
  // whole file. Some literals are split after a hex escape because a following letter such as e
  // would be read as another hex digit.
  write_lines(dir.str("main.csv"),
              {"call_sign,licence_class,surname,given_name,street,city,state,postal_code",
               "K1AAA,G,M\xC3\xBCller,J\xC3\xBCrgen,Hauptstra\xC3\x9F" "e 5,San Jos\xC3\xA9,CA,95110",
               "K1BBB,G,Mu\xF1oz,Jos\xE9,1 Calle Real,Espa\xF1ola,NM,87532",
               "K1CCC,E,O\x92Neil\x96Smith,Ann,\x93The Oaks\x94,Dover,DE,19901",
               "K1DDD,A,Wolfeschlegelsteinhausenberger,Hubert,2 A~B St,Troy,NY,12180"},
              "\n");
  write_lines(dir.str("ve.csv"), {"call_sign,surname,city,state,postal_code",
                                  "VE2ABC,C\xC3\xB4t\xC3\xA9,Qu\xC3\xA9" "bec,QC,G1A 1A1"},
              "\n");
  std::string out, err;
  ASSERT_EQ(run({"--main", dir.str("main.csv"), "--canada", dir.str("ve.csv"), "--export-csv",
                 dir.str("export.csv"), dir.str("out")},
                out, err),
            0)
      << err;
  const std::string exported = read_all(dir.str("export.csv"));
  // The typographic quotes around The Oaks become plain ones. A quote within a quoted CSV field is
  // doubled, hence three in a row at each end.
  for (const char* row : {"K1AAA,G,MULLER,JURGEN,,HAUPTSTRASSE 5,SAN JOSE,CA,95110",
                          "K1BBB,G,MUNOZ,JOSE,,1 CALLE REAL,ESPANOLA,NM,87532",
                          "K1CCC,E,O'NEIL-SMITH,ANN,,\"\"\"THE OAKS\"\"\",DOVER,DE,19901",
                          "K1DDD,A,WOLFESCHLEGELSTEINHAUSEN,HUBERT,,2 A B ST,TROY,NY,12180"})
    EXPECT_NE(exported.find(row), std::string::npos) << row << "\n" << exported;
  // 11 letters and 3 signs made plain, one sign a blank, one text cut, in
  // 13 texts.
  EXPECT_NE(out.find("mktevdb: 13 texts cleaned: 14 characters made plain (accents, ligatures, "
                     "quotes), 1 characters outside the alphabet made blanks, 1 texts cut to their "
                     "field length\n"),
            std::string::npos)
      << out;
  EXPECT_NE(err.find("mktevdb: " + dir.str("main.csv") + ":2: surname: \"M\\xC3\\xBCller\" stored as \"MULLER\"\n"),
            std::string::npos)
      << err;
  // The name has 30 characters and is cut to 24. It is also the tenth change: the rows before it
  // have 4, 3 and 2 cleaned texts.
  EXPECT_NE(err.find(dir.str("main.csv") + ":5: surname: \"Wolfeschlegelsteinhausenberger\" stored as "
                     "\"WOLFESCHLEGELSTEINHAUSEN\""),
            std::string::npos)
      << err;
  // The first ten are named: the Canadian ones are only counted.
  std::size_t named = 0;
  // Stepping one past each hit keeps the search from finding the same one again.
  for (std::size_t at = 0; (at = err.find(" stored as ", at)) != std::string::npos; ++at) ++named;
  EXPECT_EQ(named, 10u) << err;
  // The main table alone has 11 cleaned texts, so the ten names are used up before the Canadian
  // table gets a turn.
  EXPECT_EQ(err.find(dir.str("ve.csv")), std::string::npos) << err;
}

// A cell that had text but loses all of it in cleaning stops the run, while a cell empty from the
// start is accepted. A lone ~ is therefore an error, though in "A~B" it just becomes a blank. A
// state that is too long is refused, not cut like a surname.
TEST(CsvTextCleaning, ARequiredTextCleanedAwayStaysAnError) {
  TempDir dir;
  struct Case {
    const char* row;
    const char* message;  // "" when the table is taken
  } cases[] = {
      {"K1AAA,G,\xE2\x82\xAC\xE2\x82\xAC,Newington,CT,06111", ":2: surname: \"\\xE2\\x82\\xAC\\xE2\\x82\\xAC\" has no "
                                                            "character of the 6-bit alphabet left once cleaned"},
      {"K1AAA,G,Smith,~,CT,06111", ":2: city: \"~\" has no character of the 6-bit alphabet left once cleaned"},
      {"K1AAA,G,Smith,Newington,CONN,06111", ":2: state: \"CONN\" is longer than 2 characters"},
      {"K1AAA,G,Smith,,CT,06111", ""},  // an empty cell is as before: an empty text
  };
  for (const Case& c : cases) {
    write_lines(dir.str("main.csv"), {"call_sign,licence_class,surname,city,state,postal_code", c.row}, "\n");
    std::string out, err;
    int rc = run({"--main", dir.str("main.csv"), dir.str("out")}, out, err);
    if (*c.message) {
      EXPECT_EQ(rc, 1) << c.row;
      // The message must follow the path directly, so file and line number are checked along with
      // the words.
      EXPECT_NE(err.find(dir.str("main.csv") + c.message), std::string::npos) << err;
    } else {
      EXPECT_EQ(rc, 0) << c.row << err;
    }
  }
}

}  // namespace
}  // namespace tev::importer
