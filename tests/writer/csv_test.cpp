// CSV tables and the mktevdb command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/writer/helpers.h"
#include "tests/writer/verify.h"
#include "tools/mktevdb/csv.h"
#include "tools/mktevdb/inputs.h"
#include "tools/mktevdb/options.h"
#include "tools/writer/text_form.h"

namespace writer_test {
namespace {

using tev::mktevdb::CsvTable;
using tev::mktevdb::parse_csv;

// Tests the CSV reader by calling it on text and small files, and the mktevdb command through
// run(), which executes it inside the test process and returns its two output streams as strings.
// The readers answer with an empty string on success and otherwise with a message that names the
// file and, where there is one, the line. The command tests write their tables into a temporary
// directory, build data sets from them and compare exit codes, messages and the bytes of the
// resulting files. The last test starts the built program through the shell instead.
TEST(MktevdbCsv, QuotingLineEndsAndEmptyLines) {
  CsvTable t;
  // The byte order mark is a literal of its own because a hex escape takes in all hex digits that
  // follow: "\xBFa" would be read as one escape.
  std::string text =
      "\xEF\xBB\xBF" "a,b,c\r\n"
      "1,\"two, with comma\",3\r\n"
      "\n"
      "\"say \"\"hi\"\"\",,\"multi\nline\"\n"
      "x,y,\n"
      "last,row,\"\"";
  ASSERT_EQ(parse_csv(text, "t.csv", t), "");
  EXPECT_EQ(t.header, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(t.rows.size(), 4u);
  EXPECT_EQ(t.rows[0].fields, (std::vector<std::string>{"1", "two, with comma", "3"}));
  EXPECT_EQ(t.rows[0].line, 2);
  EXPECT_EQ(t.rows[1].fields, (std::vector<std::string>{"say \"hi\"", "", "multi\nline"}));
  EXPECT_EQ(t.rows[1].line, 4);
  EXPECT_EQ(t.rows[2].fields, (std::vector<std::string>{"x", "y", ""}));
  EXPECT_EQ(t.rows[2].line, 6);
  // The text ends without a line end; the last row is kept all the same, with its quoted empty
  // field.
  EXPECT_EQ(t.rows[3].fields, (std::vector<std::string>{"last", "row", ""}));
}

TEST(MktevdbCsv, MalformedTables) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "t.csv: empty file"},
      {"a,b\n1,\"open\n2,3\n", "t.csv:2: quoted field is not closed"},
      {"a,b\n1,\"x\"y\n", "t.csv:2: text after the closing quote"},
      {"a,b\n1,x\"y\n", "t.csv:2: a quote inside a field that is not quoted"},
      {"a,b\n1,2\n1,2,3\n", "t.csv:3: 3 fields, but the header names 2 columns"},
      {"a,b\n1\n", "t.csv:2: 1 fields"},
  };
  for (const auto& c : cases) {
    CsvTable t;
    EXPECT_EQ(parse_csv(c.text, "t.csv", t).find(c.message), 0u) << c.text << " -> " << parse_csv(c.text, "t.csv", t);
  }
  // A field is quoted when it needs to be, and quotes inside are doubled: a,"b" becomes "a,""b""".
  EXPECT_EQ(tev::mktevdb::csv_field("plain"), "plain");
  EXPECT_EQ(tev::mktevdb::csv_field("a,\"b\""), "\"a,\"\"b\"\"\"");
}

TEST(MktevdbCsv, ColumnsOfTheMainTable) {
  TempDir dir;
  // These files hold a header and no rows, so a table without records is accepted. Column names
  // match in upper or lower case, and given_name, initial and street may be left out.
  struct {
    const char* header;
    const char* message;  // "" when the header is accepted
  } cases[] = {
      {"call_sign,licence_class,surname,city,state,postal_code", ""},
      {"CALL_SIGN,Licence_Class,surname,city,state,postal_code,given_name,initial,street", ""},
      {"call_sign,licence_class,surname,city,state", "m.csv:1: column \"postal_code\" is missing"},
      {"call_sign,licence_class,surname,city,state,postal_code,phone", "m.csv:1: unknown column \"phone\""},
      {"call_sign,licence_class,surname,city,state,postal_code,city", "m.csv:1: column \"city\" appears twice"},
  };
  for (const auto& c : cases) {
    std::string path = dir.file("m.csv");
    write_file(path, std::string(c.header) + "\n");
    tev::writer::DataSet s;
    std::string err = tev::mktevdb::read_main_csv(path, s);
    if (*c.message) {
      // The message gives the path as it was passed in, so the directory goes in front of the
      // expected text.
      EXPECT_EQ(err, dir.path + "/" + c.message) << c.header;
    } else {
      EXPECT_EQ(err, "") << c.header;
    }
  }
  // Date columns decide which date files are written; a missing half of a
  // pair counts as 0; an empty cell is 0.
  write_file(dir.file("m.csv"),
             "call_sign,licence_class,surname,city,state,postal_code,birth_year,expiration_year\n"
             "W1AW,A,SMITH,NEWINGTON,CT,06111,51,30\n"
             "K1ABC,e,JONES,HARTFORD,CT,06101,,\n");
  tev::writer::DataSet s;
  ASSERT_EQ(tev::mktevdb::read_main_csv(dir.file("m.csv"), s), "");
  // A birth_year column alone is read into the records but does not turn with_birth on, while
  // expiration_year alone does turn with_expiration on. The command test below has birth_day as
  // well and gets TEVDBB.DAT.
  EXPECT_FALSE(s.with_birth);
  EXPECT_TRUE(s.with_expiration);
  EXPECT_FALSE(s.with_first_licensed);
  ASSERT_EQ(s.main.size(), 2u);
  EXPECT_EQ(s.main[0].birth_year, 51);
  EXPECT_EQ(s.main[0].expiration_year, 30);
  // There is no expiration_day column, so the day is 0; the next check gets 0 from an empty cell.
  EXPECT_EQ(s.main[0].expiration_day, 0);
  EXPECT_EQ(s.main[1].birth_year, 0);
  EXPECT_EQ(s.main[1].where, dir.file("m.csv") + ":3");

  write_file(dir.file("m.csv"), "call_sign,licence_class,surname,city,state,postal_code,birth_day\n"
                                "W1AW,AB,SMITH,NEWINGTON,CT,06111,\n");
  // More than one letter is refused; the lower-case e in the table above was accepted.
  EXPECT_EQ(tev::mktevdb::read_main_csv(dir.file("m.csv"), s),
            dir.file("m.csv") + ":2: licence_class: \"AB\" is not one of N T G A E C R M");
  write_file(dir.file("m.csv"), "call_sign,licence_class,surname,city,state,postal_code,birth_day\n"
                                "W1AW,A,SMITH,NEWINGTON,CT,06111,12x\n");
  // The whole cell has to be a number: 12x is not cut down to 12.
  EXPECT_EQ(tev::mktevdb::read_main_csv(dir.file("m.csv"), s),
            dir.file("m.csv") + ":2: birth_day: \"12x\" is not a number");
  EXPECT_EQ(tev::mktevdb::read_main_csv(dir.file("missing.csv"), s), dir.file("missing.csv") + ": cannot open file");
  EXPECT_EQ(tev::mktevdb::read_main_csv(dir.path, s), dir.path + ": is a directory, not a CSV file");
}

// Returns the exit code the program would have. out and err are replaced by each call, so one pair
// of strings serves several runs in a test.
int run(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  int rc = tev::mktevdb::run_mktevdb(args, o, e);
  out = o.str();
  err = e.str();
  return rc;
}

TEST(MktevdbCommand, UsageErrors) {
  // The limits of --synthetic are tried from outside: 0 is one below the lowest number, 1048576
  // one above the highest, 1048575, which is 2^20 - 1.
  struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no output directory given"},
      {{"--synthetic", "10", "a", "b"}, "more than one output directory given"},
      {{"out"}, "either --main FILE or --synthetic N is needed"},
      {{"--bogus", "out"}, "unknown option --bogus"},
      {{"-x", "out"}, "unknown option -x"},
      {{"--main"}, "option --main needs a value"},
      {{"--synthetic", "0", "out"}, "--synthetic needs a number of records from 1 to 1048575"},
      {{"--synthetic", "1048576", "out"}, "--synthetic needs a number"},
      {{"--synthetic", "12k", "out"}, "--synthetic needs a number"},
      {{"--synthetic", "5", "--main", "m.csv", "out"}, "--synthetic cannot be combined with CSV inputs"},
      {{"--main", "m.csv", "--seed", "3", "out"}, "--seed applies only to --synthetic"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(run(c.args, out, err), 2) << c.message;
    // The reason comes first and the usage text after it, both on the error stream. --help prints
    // the usage to standard output and exits 0.
    EXPECT_EQ(err.find(std::string("mktevdb: ") + c.message), 0u) << err;
    EXPECT_NE(err.find("usage: mktevdb [options] OUTDIR"), std::string::npos);
  }
  std::string out, err;
  EXPECT_EQ(run({"--help"}, out, err), 0);
  EXPECT_EQ(out.find("usage: mktevdb"), 0u);
}

TEST(MktevdbCommand, CsvInputsChooseTheOptionFiles) {
  TempDir dir;
  // The quoted surname holds a comma, which would shift the later columns if the quotes were not
  // obeyed.
  write_file(dir.file("main.csv"),
             "call_sign,licence_class,surname,given_name,initial,street,city,state,postal_code,birth_year,birth_day\n"
             "W1AW,A,\"Smith, Jr\",John,Q,225 Main St,Newington,CT,06111,51,200\n"
             "K1ABC,E,Jones,Ann,,1 Elm St,Hartford,CT,06101,60,30\n");
  write_file(dir.file("ve.csv"), "call_sign,surname,city,state,postal_code\nVE3XYZ,Tremblay,Toronto,ON,M5V 2T6\n");
  write_file(dir.file("zip.csv"), "zip,text\n06111,NEWINGTON CT\n");
  write_file(dir.file("xref.csv"), "first,second\nW1AW,K1ABC\n");
  write_file(dir.file("user.csv"), "call_sign,surname,state,postal_code\nK4XX,DOE,GA,30301\n");
  std::string out, err;
  // --canada= is joined to its value while the other options take theirs as the next argument;
  // both forms have to work in one command line.
  int rc = run({"--main", dir.file("main.csv"), "--canada=" + dir.file("ve.csv"), "--zip", dir.file("zip.csv"),
                "--xref", dir.file("xref.csv"), "--userdb", dir.file("user.csv"), "--label", "CSV000001",
                "--description", "FROM CSV", dir.file("out")},
               out, err);
  ASSERT_EQ(rc, 0) << err;
  EXPECT_EQ(out, "mktevdb: wrote " + dir.file("out") +
                     ": 2 main records, 1 Canada records, 1 ZIP texts, 1 cross-references, 1 user entries "
                     "(files TEVDB1-4 VE B Z P PR, USERDB)\n");
  // The inputs decide the files: birth columns give TEVDBB, --canada TEVDBVE, --zip TEVDBZ,
  // --userdb USERDB, and the one cross-reference table gives both TEVDBP and TEVDBPR.
  EXPECT_EQ(list_dir(dir.file("out")),
            (std::vector<std::string>{"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT", "TEVDBB.DAT",
                                      "TEVDBP.DAT", "TEVDBPR.DAT", "TEVDBVE.DAT", "TEVDBZ.DAT", "USERDB.DAT"}));
  // The label takes up the first nine bytes of the file.
  EXPECT_EQ(read_file(dir.file("out/TEVDB1.DAT")).substr(0, 9), "CSV000001");

  // A bad row: exit 1, the message names file, line and field, nothing written.
  write_file(dir.file("main.csv"), "call_sign,licence_class,surname,city,state,postal_code\n"
                                   "W1AW,A,SMITH,NEWINGTON,CT,06111\n"
                                   "K1ABC,A,JONES,HARTFORD,CONN,06101\n");
  rc = run({"--main", dir.file("main.csv"), dir.file("out2")}, out, err);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(err, "mktevdb: " + dir.file("main.csv") + ":3: state: \"CONN\" is longer than 2 characters\n");
  // The first row was good, so this shows that the table is checked to its end before the output
  // directory is made.
  EXPECT_FALSE(exists(dir.file("out2")));
}

// --trustees: TEVDBT.DAT, the licences' keys in order with their trustees'
// keys; a bad row names file, line and column, and nothing is written.
TEST(MktevdbCommand, TrusteesTable) {
  TempDir dir;
  write_file(dir.file("main.csv"), "call_sign,licence_class,surname,city,state,postal_code\n"
                                   "W1AW,C,ARRL,NEWINGTON,CT,06111\n"
                                   "K1ABC,E,JONES,HARTFORD,CT,06101\n");
  // The column name and the first call are in mixed and lower case on purpose. N2CLB is not in the
  // main table and is accepted all the same.
  write_file(dir.file("t.csv"), "Call_Sign,trustee\nw1aw,K1ABC\nN2CLB,WA2XYZ\n");
  std::string out, err;
  ASSERT_EQ(run({"--main", dir.file("main.csv"), "--trustees", dir.file("t.csv"), dir.file("out")}, out, err), 0)
      << err;
  EXPECT_EQ(out, "mktevdb: wrote " + dir.file("out") + ": 2 main records, 2 trustees (files TEVDB1-4 T)\n");
  const std::string t = read_file(dir.file("out/TEVDBT.DAT"));
  // 148 bytes stand before the entries, the last four of them the count read at 144. Each entry is
  // 8 bytes, two 4-byte keys, so two entries end at 164.
  ASSERT_EQ(t.size(), 148u + 2 * 8);
  EXPECT_EQ(t.substr(0, 9), read_file(dir.file("out/TEVDB1.DAT")).substr(0, 9));
  // Reads a little-endian number. Each char is made unsigned first, or a byte from 0x80 up would
  // spread its sign over the higher bits; the top byte is widened before the shift because 24
  // places could overflow an int.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(t[at]) | static_cast<unsigned char>(t[at + 1]) << 8 |
                                      static_cast<unsigned char>(t[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<unsigned char>(t[at + 3])) << 24);
  };
  EXPECT_EQ(u32(144), 2u);
  // In key order: N2CLB (digit 2) after W1AW (digit 1).
  EXPECT_EQ(u32(148), tev::writer::call_key(" W1AW "));
  // call_key is given six characters with the digit in third place: " W1AW " is padded on both
  // sides, "WA2XYZ" fills all six.
  EXPECT_EQ(u32(152), tev::writer::call_key(" K1ABC"));
  EXPECT_EQ(u32(156), tev::writer::call_key(" N2CLB"));
  EXPECT_EQ(u32(160), tev::writer::call_key("WA2XYZ"));

  struct Case {
    const char* table;
    const char* says;
  } cases[] = {
      {"call_sign,trustee\nW1AW,K1ABC\nW1AW,N2XX\n", ":3: call_sign: \"W1AW\" has a trustee twice (also at "},
      {"call_sign,trustee\nW1AW,K1ABCD\n", ":2: trustee: \"K1ABCD\" is not a call sign"},
      {"call_sign\nW1AW\n", "trustee"},
      {"call_sign,trustee,name\nW1AW,K1ABC,X\n", "name"},
  };
  for (const Case& c : cases) {
    write_file(dir.file("bad.csv"), c.table);
    EXPECT_EQ(run({"--main", dir.file("main.csv"), "--trustees", dir.file("bad.csv"), dir.file("out2")}, out, err), 1)
        << c.table;
    EXPECT_EQ(err.find("mktevdb: " + dir.file("bad.csv")), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_FALSE(exists(dir.file("out2")));
  }
  // A trustees table counts as a CSV input, so with --synthetic it is a usage error, 2, and not a
  // bad table, 1.
  EXPECT_EQ(run({"--synthetic", "5", "--trustees", dir.file("t.csv"), dir.file("out3")}, out, err), 2);
}

TEST(MktevdbCommand, ExportedCsvBuildsTheSameSet) {
  TempDir dir;
  std::string out, err;
  ASSERT_EQ(run({"--synthetic", "300", "--seed", "9", "--export-csv", dir.file("s.csv"), dir.file("a")}, out, err), 0)
      << err;
  // The label and description are given by hand because the exported CSV carries the records
  // alone; they have to match those of the synthetic set.
  ASSERT_EQ(run({"--main", dir.file("s.csv"), "--label", "SYN000090", "--description", "SYNTHETIC 300", dir.file("b")},
                out, err),
            0)
      << err;
  for (const char* f : {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT", "TEVDBB.DAT", "TEVDBX.DAT", "TEVDBI.DAT"}) {
    // The comparison starts after the nine label bytes, so it covers the rest of the header and
    // the records but not the label.
    EXPECT_EQ(read_file(dir.file("a") + "/" + f).substr(9), read_file(dir.file("b") + "/" + f).substr(9)) << f;
  }
}

// The ZIP texts and cross-reference pairs exported (the sqlite3 side of the
// bulk look-up benchmark reads them) build the same files again.
TEST(MktevdbCommand, ExportedZipAndXrefCsvBuildTheSameFiles) {
  TempDir dir;
  std::string out, err;
  ASSERT_EQ(run({"--synthetic", "300", "--seed", "9", "--export-csv", dir.file("s.csv"), "--export-zip-csv",
                 dir.file("z.csv"), "--export-xref-csv", dir.file("x.csv"), dir.file("a")},
                out, err),
            0)
      << err;
  EXPECT_EQ(read_file(dir.file("z.csv")).substr(0, 9), "zip,text\n");
  EXPECT_EQ(read_file(dir.file("x.csv")).substr(0, 13), "first,second\n");
  ASSERT_EQ(run({"--main", dir.file("s.csv"), "--zip", dir.file("z.csv"), "--xref", dir.file("x.csv"), "--label",
                 "SYN000090", "--description", "SYNTHETIC 300", dir.file("b")},
                out, err),
            0)
      << err;
  for (const char* f : {"TEVDBZ.DAT", "TEVDBP.DAT", "TEVDBPR.DAT"}) {
    std::string a = read_file(dir.file("a") + "/" + f);
    // Makes sure there is something after the label to compare, and keeps substr(9) from throwing
    // on a shorter file.
    ASSERT_GT(a.size(), 9u) << f;
    EXPECT_EQ(a.substr(9), read_file(dir.file("b") + "/" + f).substr(9)) << f;
  }
  // A file that cannot be made is a failure with its name.
  EXPECT_EQ(run({"--synthetic", "30", "--export-zip-csv", dir.file("none/z.csv"), dir.file("c")}, out, err), 1);
  // The directory none does not exist and is not made for the export, so the file cannot be
  // created.
  EXPECT_NE(err.find("none/z.csv: cannot create file"), std::string::npos) << err;
}

TEST(MktevdbCommand, TheProgramRuns) {
  TempDir dir;
  // 2>&1 comes after the redirection to the log, so both streams end up there. In the other order
  // the error stream would go to the test's own output.
  std::string cmd = std::string(TEV_BIN_DIR) + "/mktevdb --synthetic 50 --part2 " + dir.file("out") + " > " +
                    dir.file("log") + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_file(dir.file("log")).find("mktevdb: wrote "), 0u);
  cmd = std::string(TEV_BIN_DIR) + "/mktevdb --nothing " + dir.file("out") + " > " + dir.file("log") + " 2>&1";
  int status = std::system(cmd.c_str());
  // system returns a wait status, not the exit code: exit code 2 arrives as 512 on Linux.
  // WEXITSTATUS may be used once WIFEXITED holds.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace writer_test
