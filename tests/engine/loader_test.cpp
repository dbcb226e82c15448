// Loading the data file set: every message of the loader, the warning for
// out-of-date date files, the option-file bits and the header rules.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "service/context.h"
#include "service/files.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

using namespace std::string_literals;

// Each test gets a new directory with a freshly written set, because most of them damage its
// files. SetUp does not load it: a test makes its changes first and then calls load_message().
class LoaderTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    write_set(small_set(), dir.path);
  }
  // Joined with a slash for access from the host. The loader's messages join with a backslash, so
  // expected texts are built separately.
  std::string file(const char* name) const { return dir.path + "/" + name; }
  std::string load_message() { return load_message_of(dir.path); }
  // The same bytes into the common header of all four main files.
  void patch_main_headers(long off, const std::string& bytes) {
    // All four must change alike, because the loader compares their headers: a change in one file
    // alone would end in the "part of different data sets" message.
    for (const char* n : {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT"}) patch(file(n), off, bytes);
  }
  TempDir dir;
};

TEST_F(LoaderTest, LoadsTheWholeSet) {
  EXPECT_EQ(load_message(), "<ok>");
  // All six option bits. Other tests here tie 0x04 to the expiration file, 0x08 to TEVDBP.DAT and
  // 0x20 to TEVDBZ.DAT.
  EXPECT_EQ(tev::option_mask, 0x3F);
  EXPECT_TRUE(tev::canada_loaded());
  EXPECT_EQ(tev::current_context, &tev::main_context);
  // The Canadian data base is a single file, so its dictionary, both indexes and its records share
  // one descriptor.
  EXPECT_EQ(tev::canada_context.dict_fd, tev::canada_context.record_fd);
  EXPECT_EQ(tev::canada_context.call_index_fd, tev::canada_context.record_fd);
  EXPECT_EQ(tev::canada_context.name_index_fd, tev::canada_context.record_fd);
}

TEST_F(LoaderTest, MissingMainFileNamesItsFullPath) {
  remove_file(file("TEVDB3.DAT"));
  // This message ends in a line feed; the "Cannot read file" messages do not.
  EXPECT_EQ(load_message(), "Cannot open file " + dir.path + "\\TEVDB3.DAT\n");
  EXPECT_EQ(tev::option_mask, 0);  // no option file was tried
  EXPECT_FALSE(tev::canada_loaded());
  // A failed load leaves no record file open.
  EXPECT_EQ(tev::main_context.record_fd, -1);
}

// The fixed upper-case names find files of any case on this host.
TEST_F(LoaderTest, NamesMatchWithoutRegardToCase) {
  // The date files and TEVDBPR.DAT keep their upper case, so the loader meets both forms in one
  // directory.
  for (const char* n : {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT", "TEVDBVE.DAT", "TEVDBZ.DAT",
                        "TEVDBP.DAT", "USERDB.DAT"}) {
    std::string lower = n;
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(::rename(file(n).c_str(), file(lower.c_str()).c_str()), 0) << n;
  }
  EXPECT_EQ(load_message(), "<ok>");
  EXPECT_EQ(tev::userdb_load(dir.path.c_str()), nullptr);
  EXPECT_EQ(tev::option_mask, 0x3F);
  EXPECT_TRUE(tev::canada_loaded());
  // W1USR is in the user data base alone, so status 0 proves that the renamed USERDB.DAT was read.
  EXPECT_EQ(call(findcall_req("W1USR")).status(), 0);
  EXPECT_EQ(call(getxref_req("W1AW")).status(), 0);
}

TEST_F(LoaderTest, TrailingBackslashGivesADoubledOne) {
  TempDir empty;
  // The loader adds its own backslash without looking for one already there, so the message shows
  // two.
  std::string d = empty.path + "\\";
  EXPECT_EQ(std::string(tev::load_data_files(d.c_str())), "Cannot open file " + empty.path + "\\\\TEVDB1.DAT\n");
  // and a set found through such a directory text loads
  std::string full = dir.path + "\\";
  EXPECT_EQ(tev::load_data_files(full.c_str()), nullptr);
}

// Each size cuts the file inside its header. For TEVDBZ.DAT, 103 bytes split the two-byte value at
// offset 102. An optional file that is present but short is an error, while a missing one is not.
TEST_F(LoaderTest, ShortHeadersNameTheirFile) {
  struct Case {
    const char* name;
    long size;
  } cases[] = {{"TEVDB1.DAT", 167}, {"TEVDB2.DAT", 183}, {"TEVDB3.DAT", 143}, {"TEVDB4.DAT", 143},
               {"TEVDBB.DAT", 143}, {"TEVDBX.DAT", 143}, {"TEVDBI.DAT", 143}, {"TEVDBZ.DAT", 103},
               {"TEVDBVE.DAT", 219}};
  for (const Case& c : cases) {
    // Written anew each turn, so that the file cut in the turn before cannot cause the message.
    write_set(small_set(), dir.path);
    truncate_file(file(c.name), c.size);
    EXPECT_EQ(load_message(), "Cannot read file " + dir.path + "\\" + c.name) << c.name;
    // Holds for every file in the table: one short file makes the whole load fail, the Canadian
    // part included.
    EXPECT_FALSE(tev::canada_loaded());
  }
  // A header read whole is not enough: the data behind it must be there
  // too (DataAreasMustLieInTheirFiles).
}

// The version is the byte at offset 132. Value 255 must count as newer, so it is compared
// unsigned; as a signed char it would be -1 and pass for an old data base.
TEST_F(LoaderTest, VersionBytes) {
  struct Case {
    const char* name;
    char version;
    const char* message;
  } cases[] = {
      {"TEVDB1.DAT", 3, "Newer version of TEV software required"},
      {"TEVDB1.DAT", 0, "Newer version of TEV database required"},
      {"TEVDBVE.DAT", 3, "Newer version of TEV software required for VE calls"},
      {"TEVDBVE.DAT", 0, "Newer version of TEV database required for VE calls"},
      {"TEVDBVE.DAT", (char)255, "Newer version of TEV software required for VE calls"},
  };
  for (const Case& c : cases) {
    write_set(small_set(), dir.path);
    // TEVDB1.DAT is patched alone and so no longer matches the other three, yet the version
    // message is expected: the version is checked before the headers are compared.
    patch(file(c.name), 132, std::string(1, c.version));
    EXPECT_EQ(load_message(), c.message) << c.name << int(c.version);
  }
  write_set(small_set(), dir.path);
  // Version 1 is still accepted, and has to be in all four main files for them to match.
  patch_main_headers(132, std::string(1, 1));
  patch(file("TEVDBVE.DAT"), 132, std::string(1, 1));
  EXPECT_EQ(load_message(), "<ok>");
}

TEST_F(LoaderTest, MainFilesMustShareTheirWholeHeader) {
  struct Case {
    const char* name;
    long off;
    const char* message;
  } cases[] = {
      {"TEVDB2.DAT", 128, "TEVDB1.DAT and TEVDB2.DAT part of different data sets"},  // record count
      {"TEVDB3.DAT", 133, "TEVDB1.DAT and TEVDB3.DAT part of different data sets"},  // not interpreted
      {"TEVDB4.DAT", 143, "TEVDB1.DAT and TEVDB4.DAT part of different data sets"},
      {"TEVDB2.DAT", 0, "TEVDB1.DAT and TEVDB2.DAT part of different data sets"},  // label
  };
  for (const Case& c : cases) {
    write_set(small_set(), dir.path);
    std::string h = read_file(file(c.name));
    // XOR with a nonzero value changes the byte whatever it was, so the headers are sure to
    // differ. Offset 143 is the last byte of the common header.
    patch(file(c.name), c.off, std::string(1, static_cast<char>(h[c.off] ^ 0x5A)));
    EXPECT_EQ(load_message(), c.message) << c.name << " " << c.off;
  }
}

// The set's label fills bytes 0 to 8. One patch replaces all of it, the other just its last byte,
// and either is enough to make a date file out of date.
TEST_F(LoaderTest, OutOfDateDateFilesAreClosedAndNamed) {
  patch(file("TEVDBB.DAT"), 0, "TEV999999");
  patch(file("TEVDBI.DAT"), 8, "X");
  // Byte 1 in front marks a warning, not an error. The literal is split because B is a hex digit:
  // "\x01B" would be the single byte 0x1B.
  EXPECT_EQ(load_message(), "\x01" "BIRTHDATE FIRST-LICENSED ");
  EXPECT_EQ(tev::option_mask & 0x07, 0x04);
  EXPECT_EQ(tev::birth_fd, -1);
  EXPECT_EQ(tev::first_lic_fd, -1);
  EXPECT_NE(tev::expire_fd, -1);
  // The set still serves requests. The days of the closed files come back as 0, not as the 0xEE
  // bytes the reply started with.
  Reply r = call(findcall_req("W1AW"));
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(r.rr_u16(tev::rr::birth_day), 0);
  EXPECT_EQ(r.rr_u16(tev::rr::first_licensed_day), 0);
  EXPECT_NE(r.rr_u16(tev::rr::expiration_day), 0);
  EXPECT_EQ(r.rr_u16(tev::rr::birth_year), 69);  // from the record itself
}

// The files are patched in the reverse of the order expected, so the order of the names comes from
// the loader. Of 0x3F the three date bits go, which leaves 0x38.
TEST_F(LoaderTest, AllThreeStaleInOrder) {
  for (const char* n : {"TEVDBI.DAT", "TEVDBX.DAT", "TEVDBB.DAT"}) patch(file(n), 3, "?");
  EXPECT_EQ(load_message(), "\x01" "BIRTHDATE EXPIRATION FIRST-LICENSED ");
  EXPECT_EQ(tev::option_mask, 0x38);
}

TEST_F(LoaderTest, OptionLettersChooseTheOptionFiles) {
  tev::opt_birth = tev::opt_expire = tev::opt_first_lic = tev::opt_pairs = tev::opt_zip = 0;
  EXPECT_EQ(load_message(), "<ok>");
  EXPECT_EQ(tev::option_mask, 0x20);  // TEVDBZ.DAT still opens
  // With the pairs option off the cross-reference finds nothing, though its files are in the
  // directory.
  EXPECT_EQ(call(getxref_req("W1AW")).status(), 1);
  EXPECT_EQ(call(getziptext_req("02101")).status(), 0);

  // Loads again without a reset in between, so the options are read anew at each load.
  tev::opt_expire = 1;
  tev::opt_pairs = 1;
  remove_file(file("TEVDBPR.DAT"));
  EXPECT_EQ(load_message(), "<ok>");
  // 0x2C in all. Bit 0x10 is missing because TEVDBPR.DAT was removed.
  EXPECT_EQ(tev::option_mask, 0x20 | 0x04 | 0x08);
  EXPECT_EQ(tev::p_file_present, 1);
  EXPECT_EQ(tev::pr_file_present, 0);
  EXPECT_EQ(std::string(tev::pr_file_path), dir.path + "\\TEVDBPR.DAT");  // kept anyway
}

// Both values are 16 bits, low byte first: at most 600 at offset 98 and at most 31 at 102. The
// value -1 is stored as FF FF and passes, so the field is signed; read as 65535 it would be
// refused.
TEST_F(LoaderTest, ZipHeaderBounds) {
  struct Case {
    long off;
    int value;
    bool ok;
  } cases[] = {{98, 600, true}, {98, 601, false}, {102, 31, true}, {102, 32, false}, {102, -1, true}};
  for (const Case& c : cases) {
    write_set(small_set(), dir.path);
    patch(file("TEVDBZ.DAT"), c.off, std::string{static_cast<char>(c.value & 255), static_cast<char>((c.value >> 8) & 255)});
    EXPECT_EQ(load_message(), c.ok ? "<ok>" : "Bad data in TEVDBZ.DAT (or newer TEV version required)")
        << c.off << " " << c.value;
  }
}

TEST_F(LoaderTest, MissingOptionalFilesAreNoError) {
  for (const char* n : {"TEVDBVE.DAT", "TEVDBZ.DAT", "TEVDBB.DAT", "TEVDBX.DAT", "TEVDBI.DAT", "TEVDBP.DAT",
                        "TEVDBPR.DAT"})
    remove_file(file(n));
  EXPECT_EQ(load_message(), "<ok>");
  EXPECT_EQ(tev::option_mask, 0);
  EXPECT_FALSE(tev::canada_loaded());
  // Without TEVDBZ.DAT the request is still answered, with status 1 for not found.
  EXPECT_EQ(call(getziptext_req("02101")).status(), 1);
}

TEST_F(LoaderTest, SecondPartDirectory) {
  DataSet s = small_set();
  s.part2 = true;
  write_set(s, dir.path);
  EXPECT_EQ(load_message(), "<ok>");
  EXPECT_EQ(tev::main_context.has_dict_part2, 1);
  // A directory that lies too near the end of the file is a read failure.
  long size = file_size(file("TEVDB2.DAT"));
  // Leaves 79 bytes from the directory's start to the end of the file, too few to read it whole.
  // For a file of 1000 bytes, at is 921 (0x399).
  std::uint32_t at = static_cast<std::uint32_t>(size - 79);
  // Offset 144 of TEVDB2.DAT holds the directory's position as four bytes, low byte first.
  patch(file("TEVDB2.DAT"), 144, std::string{static_cast<char>(at), static_cast<char>(at >> 8),
                                             static_cast<char>(at >> 16), static_cast<char>(at >> 24)});
  EXPECT_EQ(load_message(), "Cannot read file " + dir.path + "\\TEVDB2.DAT");
}

TEST_F(LoaderTest, DescriptionLine) {
  // The description follows the first line feed at or after offset 11 and ends at a control
  // character, a byte of 0x80 or a length of 24. In "\nXXX\nSEEN" the line feeds lie at 9 and 13,
  // so the second one counts. A zero before any line feed ends the scan with an empty text.
  struct Case {
    std::string text;  // header bytes from offset 9
    std::string description;
  } cases[] = {
      {"XX\nHELLO WORLD\r\nMORE", "HELLO WORLD"},
      {"XXAB\0\nNOT SEEN"s, ""},
      {"\n\nAFTER", ""},           // line feeds at 9 and 10 are not seen...
      {"\nXXX\nSEEN", "SEEN"},     // ...the scan starts at 11
      {"XX\nABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"XX\nHIGH\x80" "BIT", "HIGH"},
  };
  for (const Case& c : cases) {
    write_set(small_set(), dir.path);
    std::string bytes = c.text;
    // 119 bytes from offset 9 reach to 127, so the record count at 128 is untouched, and the zeros
    // wipe the description the writer put there.
    bytes.resize(119, '\0');
    patch_main_headers(9, bytes);
    // With the date files gone, no out-of-date warning can take the place of "<ok>".
    for (const char* n : {"TEVDBB.DAT", "TEVDBX.DAT", "TEVDBI.DAT"}) remove_file(file(n));
    ASSERT_EQ(load_message(), "<ok>");
    EXPECT_EQ(call(request(3)).text(14), c.description) << c.text;
  }
}

TEST_F(LoaderTest, RecordLayoutsTheReaderCannotServeAreRefused) {
  struct Case {
    long off;
    char value;
  } cases[] = {{144, 5}, {144, 21}, {144, 0}, {150, 33}, {149, 8}, {148, 20}};
  for (const Case& c : cases) {
    write_set(small_set(), dir.path);
    // These offsets lie behind the 144 bytes the main files share, so TEVDB1.DAT can be changed
    // alone without a mismatch message.
    patch(file("TEVDB1.DAT"), c.off, std::string(1, c.value));
    EXPECT_EQ(load_message(), "Bad record layout in " + dir.path + "\\TEVDB1.DAT") << c.off << " " << int(c.value);
  }
  write_set(small_set(), dir.path);
  // The Canadian file has its layout checked the same way and is named in the message, though it
  // is optional.
  patch(file("TEVDBVE.DAT"), 144, std::string(1, 21));
  EXPECT_EQ(load_message(), "Bad record layout in " + dir.path + "\\TEVDBVE.DAT");
}

TEST_F(LoaderTest, OverlongDirectoryIsRefused) {
  // No such directory exists, so getting this message and not "Cannot open file" shows that the
  // length is checked before any open.
  std::string d = dir.path + "/" + std::string(5000, 'd');
  EXPECT_EQ(std::string(tev::load_data_files(d.c_str())), "Data directory name too long");
  std::string u = std::string(5000, 'd');
  EXPECT_EQ(std::string(tev::userdb_load(u.c_str())), "Data directory name too long");
}

// A directory in the place of a data file is no file: DOS cannot open it.
TEST_F(LoaderTest, DirectoriesAreNotFiles) {
  struct Case {
    const char* name;
    const char* message;  // nullptr: loads, the feature is absent
  } cases[] = {{"TEVDB3.DAT", "open"}, {"TEVDBZ.DAT", nullptr}, {"TEVDBVE.DAT", nullptr},
               {"TEVDBP.DAT", nullptr}, {"TEVDBB.DAT", nullptr}};
  for (const Case& c : cases) {
    // Can put the file back because the directory made in the turn before is removed at the end of
    // that turn.
    write_set(small_set(), dir.path);
    remove_file(file(c.name));
    ASSERT_EQ(::mkdir(file(c.name).c_str(), 0755), 0);
    // The text "open" is not compared; any non-null value selects the error branch.
    if (c.message != nullptr) {
      EXPECT_EQ(load_message(), "Cannot open file " + dir.path + "\\" + c.name + "\n") << c.name;
    } else {
      EXPECT_EQ(load_message(), "<ok>") << c.name;
    }
    if (std::string(c.name) == "TEVDBP.DAT") {
      // The bit for TEVDBP.DAT stays off, as if the file were missing.
      EXPECT_EQ(tev::option_mask & 0x08, 0);
    }
    ::rmdir(file(c.name).c_str());
  }
  write_set(small_set(), dir.path);
  remove_file(file("USERDB.DAT"));
  ASSERT_EQ(::mkdir(file("USERDB.DAT").c_str(), 0755), 0);
  EXPECT_EQ(load_message(), "<ok>");
  // A directory named USERDB.DAT counts as no user data base, which is no error.
  EXPECT_EQ(tev::userdb_load(dir.path.c_str()), nullptr);
  ::rmdir(file("USERDB.DAT").c_str());
}

// The stale birth date file alone would give a warning and a usable set. The short Canadian file
// makes the load fail, and its message comes back alone, without byte 1 or BIRTHDATE in front.
TEST_F(LoaderTest, FailureAfterAWarningReplacesIt) {
  patch(file("TEVDBB.DAT"), 0, "TEV999999");
  truncate_file(file("TEVDBVE.DAT"), 100);
  EXPECT_EQ(load_message(), "Cannot read file " + dir.path + "\\TEVDBVE.DAT");
}

}  // namespace
}  // namespace engine_test
