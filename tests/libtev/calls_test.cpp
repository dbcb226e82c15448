// Each function of the library against a resident TEVAPI on small sets the
// writer builds: found, not found, and the error paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "clients/include/tev/tev.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

// A handle closed at the end of its scope.
struct Handle {
  explicit Handle(int number = 0) : h(tev_open(number)) {}
  ~Handle() { tev_close(h); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  operator tev_handle*() const { return h; }
  tev_handle* h;
};

DataSet dated_set() {
  DataSet s = town_set();
  s.with_birth = s.with_expiration = s.with_first_licensed = true;
  // W1AW: born on day 32 of '69 (1 February 1969), licensed on day 60 of
  // '99 (1 March 1999), expiring on day 366 of '28 (31 December 2028).
  s.main[0].birth_day = 32;
  s.main[0].first_licensed_day = 60;
  s.main[0].first_licensed_year = 99;
  s.main[0].expiration_day = 366;
  s.main[0].expiration_year = 28;
  s.with_xref = true;
  s.xrefs = {{"W1AW", "K1ABC", ""}};
  return s;
}

class LibraryTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    write_set(dated_set(), data_.path);
    install({data_.path});
  }
};

TEST_F(LibraryTest, FindcallDecodesEveryField) {
  Handle h;
  ASSERT_EQ(tev_install_check(h), TEV_OK);
  tev_record r;
  ASSERT_EQ(tev_findcall(h, TEV_DB_MAIN, "w1aw", 0, &r), TEV_OK);
  EXPECT_STREQ(r.call_sign, "W1AW");
  EXPECT_EQ(r.licence_class, 'E');
  EXPECT_STREQ(r.surname, "MAXIM");
  EXPECT_STREQ(r.given_name, "HIRAM");
  EXPECT_EQ(r.initial, 'P');
  EXPECT_STREQ(r.street, "225 MAIN ST");
  EXPECT_STREQ(r.city, "NEWINGTON");
  EXPECT_STREQ(r.state, "CT");
  EXPECT_STREQ(r.postal_code, "06111");
  EXPECT_EQ(r.postal_value, 6111u);
  EXPECT_EQ(r.canada, 0);
  EXPECT_EQ(r.name_position, -1);
  EXPECT_EQ(r.birth_year, 1969);
  EXPECT_EQ(r.birth_date.year, 1969);
  EXPECT_EQ(r.birth_date.month, 2);
  EXPECT_EQ(r.birth_date.day, 1);
  EXPECT_EQ(r.first_licensed_date.year, 1999);
  EXPECT_EQ(r.first_licensed_date.month, 3);
  EXPECT_EQ(r.first_licensed_date.day, 1);
  EXPECT_EQ(r.expiration_date.year, 2028);
  EXPECT_EQ(r.expiration_date.month, 12);
  EXPECT_EQ(r.expiration_date.day, 31);
  EXPECT_EQ(r.user_flags, 0u);
  EXPECT_EQ(r.text_skipped, 0u);
  // The raw block stays reachable: the six-character form with its blanks.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.raw + 40)), " W1AW ");

  // A Canadian call sign: the service picks the Canada data base.
  ASSERT_EQ(tev_findcall(h, TEV_DB_MAIN, "VE3ABC", 0, &r), TEV_OK);
  EXPECT_EQ(r.canada, 1);
  EXPECT_EQ(r.licence_class, 0);
  EXPECT_STREQ(r.postal_code, "H2X1Y4");
  EXPECT_EQ(r.birth_year, 0);
  EXPECT_EQ(r.expiration_date.year, 0);

  // The user data base entry laid over a record.
  ASSERT_EQ(tev_findcall(h, TEV_DB_MAIN, "N1XYZ", 0, &r), TEV_OK);
  EXPECT_EQ(r.user_flags, unsigned{TEV_USER_APPLIED});
  EXPECT_EQ(r.initial, 'Q');
  EXPECT_STREQ(r.street, "99 USER LANE");
}

TEST_F(LibraryTest, NotFoundStillGivesTheNeighbour) {
  Handle h;
  tev_record r;
  EXPECT_EQ(tev_findcall(h, TEV_DB_MAIN, "W9QQQ", 0, &r), TEV_NOT_FOUND);
  EXPECT_NE(r.call_sign[0], '\0');
  EXPECT_EQ(tev_findname(h, TEV_DB_MAIN, "SMITH", "JOHN", 'J', 0, &r), TEV_OK);
  EXPECT_STREQ(r.call_sign, "K1ABC");
  EXPECT_GE(r.name_position, 0);
  tev_record next;
  EXPECT_EQ(tev_getnamerecord(h, TEV_DB_MAIN, static_cast<uint32_t>(r.name_position) + 1, 0, &next),
            TEV_OK);
  EXPECT_EQ(next.name_position, r.name_position + 1);
  EXPECT_EQ(tev_findname(h, TEV_DB_MAIN, "NOSUCHNAME", nullptr, 0, 0, &r), TEV_NOT_FOUND);
  EXPECT_EQ(tev_getrecord(h, TEV_DB_MAIN, 1000, 0, &r), TEV_NOT_FOUND);
  EXPECT_EQ(tev_getnamerecord(h, TEV_DB_MAIN, 1000, 0, &r), TEV_NOT_FOUND);
}

TEST_F(LibraryTest, CountsInfoOptionsCodesZipAndXref) {
  Handle h;
  uint32_t count = 0;
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_OK);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(tev_getcount(h, TEV_DB_CANADA, &count), TEV_OK);
  EXPECT_EQ(count, 2u);
  tev_dbinfo info;
  EXPECT_EQ(tev_getdbinfo(h, TEV_DB_MAIN, &info), TEV_OK);
  EXPECT_STREQ(info.label, "TEV000777");
  EXPECT_STREQ(info.description, "Service test set");
  unsigned options = 0;
  EXPECT_EQ(tev_getoptions(h, &options), TEV_OK);
  EXPECT_EQ(options, unsigned{TEV_OPT_BIRTH_DATES | TEV_OPT_FIRST_LICENSED | TEV_OPT_EXPIRATION |
                              TEV_OPT_XREF | TEV_OPT_XREF_REVERSE | TEV_OPT_ZIP_TEXTS});
  int32_t code = 0;
  EXPECT_EQ(tev_getdictcode(h, TEV_DB_MAIN, 4, "NY", &code), TEV_OK);
  EXPECT_GE(code, 0);
  EXPECT_EQ(tev_getdictcode(h, TEV_DB_MAIN, 3, "GOTHAM", &code), TEV_NOT_FOUND);
  EXPECT_EQ(code, -1);
  char text[32];
  EXPECT_EQ(tev_getziptext(h, "06111", text), TEV_OK);
  EXPECT_STREQ(text, "NEWINGTON CT");
  EXPECT_EQ(tev_getziptext(h, "12201", text), TEV_NOT_FOUND);
  EXPECT_STREQ(text, "");
  char linked[7];
  EXPECT_EQ(tev_getxref(h, TEV_DB_MAIN, "W1AW", linked), TEV_OK);
  EXPECT_STREQ(linked, "K1ABC");
  EXPECT_EQ(tev_getxrefrev(h, TEV_DB_MAIN, "K1ABC", linked), TEV_OK);
  EXPECT_STREQ(linked, "W1AW");
  EXPECT_EQ(tev_getxref(h, TEV_DB_MAIN, "N2QQ", linked), TEV_NOT_FOUND);
  EXPECT_STREQ(linked, "");
}

// tev_trustee against a set with TEVDBT.DAT, alone and in a batch.
class TrusteeLibraryTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    DataSet s = dated_set();
    s.with_trustees = true;
    s.trustees = {{"W1AW", "K1ABC", ""}, {"N2QQ", "WA2ZZZ", ""}};
    write_set(s, data_.path);
    install({data_.path});
  }
};

TEST_F(TrusteeLibraryTest, TrusteeAloneAndInABatch) {
  Handle h;
  unsigned options = 0;
  ASSERT_EQ(tev_getoptions(h, &options), TEV_OK);
  EXPECT_EQ(options & TEV_OPT_TRUSTEES, unsigned{TEV_OPT_TRUSTEES});
  struct Case {
    const char* call;
    int status;
    const char* trustee;
  };
  const Case cases[] = {
      {"W1AW", TEV_OK, "K1ABC"},      // found
      {"n2qq", TEV_OK, "WA2ZZZ"},     // small letters asked
      {"K1ABC", TEV_NOT_FOUND, ""},   // no trustee named
      {"W1", TEV_REFUSED, ""},        // no call sign of the form
      {"WA1ABCD", TEV_REFUSED, ""},   // seven characters: the service refuses them
      {"WA1ABCDE", TEV_BAD_ARGUMENT, ""},  // eight: the library does
  };
  for (const Case& c : cases) {
    char t[7] = "junk";
    EXPECT_EQ(tev_trustee(h, c.call, t), c.status) << c.call;
    EXPECT_STREQ(t, c.trustee) << c.call;
  }
  char t[7];
  EXPECT_EQ(tev_trustee(h, nullptr, t), TEV_BAD_ARGUMENT);
  EXPECT_EQ(tev_trustee(h, "W1AW", nullptr), TEV_BAD_ARGUMENT);
  // The batch form answers the same, in order.
  tev_call c{};
  c.function = TEV_FN_TRUSTEE;
  for (const char* call : {"W1AW", "K1ABC", "N2QQ"}) {
    c.text = call;
    ASSERT_EQ(tev_submit(h, &c), TEV_OK);
  }
  tev_answer a;
  ASSERT_EQ(tev_receive(h, &a), TEV_OK);
  EXPECT_STREQ(a.text, "K1ABC");
  EXPECT_EQ(tev_receive(h, &a), TEV_NOT_FOUND);
  EXPECT_STREQ(a.text, "");
  ASSERT_EQ(tev_receive(h, &a), TEV_OK);
  EXPECT_EQ(a.function, TEV_FN_TRUSTEE);
  EXPECT_STREQ(a.text, "WA2ZZZ");
}

TEST_F(LibraryTest, NoServiceAndArgumentsRefused) {
  Handle other(154);  // nothing installed under 154
  uint32_t count = 1;
  EXPECT_EQ(tev_install_check(other), TEV_NO_SERVICE);
  EXPECT_EQ(tev_getcount(other, TEV_DB_MAIN, &count), TEV_NO_SERVICE);
  EXPECT_STREQ(tev_strerror(TEV_NO_SERVICE), "no service running");

  Handle h;
  tev_record r;
  EXPECT_EQ(tev_findcall(h, TEV_DB_MAIN, nullptr, 0, &r), TEV_BAD_ARGUMENT);
  EXPECT_EQ(tev_findcall(h, 2, "W1AW", 0, &r), TEV_BAD_ARGUMENT);
  EXPECT_EQ(tev_findcall(h, TEV_DB_MAIN, "W1AW", 0x80, &r), TEV_BAD_ARGUMENT);
  int32_t code = 0;
  EXPECT_EQ(tev_getdictcode(h, TEV_DB_MAIN, 5, "NY", &code), TEV_BAD_ARGUMENT);
  tev_answer a;
  EXPECT_EQ(tev_receive(h, &a), TEV_BAD_ARGUMENT);  // nothing outstanding
  tev_call c{};
  c.function = 9;
  EXPECT_EQ(tev_submit(h, &c), TEV_BAD_ARGUMENT);
  EXPECT_EQ(tev_pending(h), 0u);
  // The raw form reaches any function code: 9 is unknown to the service.
  uint8_t q[4] = {9, 0, 0, 0}, reply[4] = {0, 0xAB, 0, 0};
  EXPECT_EQ(tev_call_raw(h, q, 4, reply, 4), TEV_UNKNOWN_FUNCTION);
  EXPECT_EQ(reply[1], 0xAB);
  EXPECT_EQ(tev_call_raw(h, q, 3, reply, 4), TEV_BAD_ARGUMENT);
  EXPECT_EQ(tev_call_raw(h, q, 4, reply, 165), TEV_BAD_ARGUMENT);
}

TEST_F(LibraryTest, InternalErrorsOfDamagedFilesCarryTheirCode) {
  Handle h;
  tev_record r;
  // The user data base removed: a call sign with a user entry fails.
  ASSERT_EQ(unlink((data_.path + "/USERDB.DAT").c_str()), 0);
  EXPECT_EQ(tev_findcall(h, TEV_DB_MAIN, "N1XYZ", 0, &r), TEV_SERVICE_ERROR);
  EXPECT_EQ(tev_error_code(h), 19);
  EXPECT_STREQ(r.call_sign, "");
  // The next call is served, and clears the code.
  EXPECT_EQ(tev_findcall(h, TEV_DB_MAIN, "K1ABC", 0, &r), TEV_OK);
  EXPECT_EQ(tev_error_code(h), 0);

  // The record file cut to its header: reading a record fails.
  ASSERT_EQ(truncate((data_.path + "/TEVDB1.DAT").c_str(), 168), 0);
  EXPECT_EQ(tev_getrecord(h, TEV_DB_MAIN, 3, 0, &r), TEV_SERVICE_ERROR);
  EXPECT_TRUE(tev_error_code(h) == 2 || tev_error_code(h) == 3) << tev_error_code(h);

  // In the batch form the error comes with its answer, in order.
  tev_call c{};
  c.function = TEV_FN_GETRECORD;
  c.number = 3;
  c.tag = 1;
  ASSERT_EQ(tev_submit(h, &c), TEV_OK);
  c.function = TEV_FN_GETCOUNT;
  c.tag = 2;
  ASSERT_EQ(tev_submit(h, &c), TEV_OK);
  tev_answer a;
  EXPECT_EQ(tev_receive(h, &a), TEV_SERVICE_ERROR);
  EXPECT_EQ(a.tag, 1u);
  EXPECT_TRUE(a.error_code == 2 || a.error_code == 3);
  EXPECT_EQ(tev_receive(h, &a), TEV_OK);
  EXPECT_EQ(a.tag, 2u);
  EXPECT_EQ(a.count, 8u);
}

TEST_F(LibraryTest, DamagedDictionaryFailsTheCodeLookUp) {
  ASSERT_EQ(truncate((data_.path + "/TEVDB2.DAT").c_str(), 184), 0);
  Handle h;
  int32_t code = 5;
  EXPECT_EQ(tev_getdictcode(h, TEV_DB_MAIN, 3, "BOSTON", &code), TEV_SERVICE_ERROR);
  EXPECT_EQ(code, -1);
  EXPECT_GE(tev_error_code(h), 7);
  EXPECT_LE(tev_error_code(h), 13);
}

TEST_F(LibraryTest, SkippedTextsAreEmpty) {
  Handle h;
  tev_record r;
  ASSERT_EQ(tev_findcall(h, TEV_DB_MAIN, "W1AW", 0, &r), TEV_OK);
  // The service leaves skipped fields as the last request made them.
  ASSERT_EQ(tev_findcall(h, TEV_DB_MAIN, "K2ZZ", TEV_SKIP_SURNAME | TEV_SKIP_CITY, &r), TEV_OK);
  EXPECT_STREQ(r.call_sign, "K2ZZ");
  EXPECT_STREQ(r.surname, "");
  EXPECT_STREQ(r.city, "");
  EXPECT_STREQ(r.given_name, "BOB");
  EXPECT_EQ(r.text_skipped, unsigned{TEV_SKIP_SURNAME | TEV_SKIP_CITY});
}

}  // namespace
}  // namespace proc_test
