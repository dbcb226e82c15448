// The record's named fields and their JSON, CSV and text forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clients/tevfmt/fields.h"
#include "clients/tevfmt/writers.h"
#include "tests/tevcmd/csv_reader.h"
#include "tests/tevcmd/tev_records.h"

namespace tev::fmt {
namespace {

using tev::test::decoded;
// The field must be a char array member, not a pointer, because sizeof supplies its capacity to
// set_text.
#define SET(field, text) tev::test::set_text(field, sizeof field, text)

// Shared main record, returned by value so that a test may change its copy. It leaves
// name_position as decoded() gave it, which the fields show as null.
tev_record main_record() {
  tev_record r = decoded("W1AW", 'E', "MAXIM", "HIRAM", 'P', "225 MAIN ST", "NEWINGTON", "CT", "06111");
  r.record_number = 17;
  // The year is held apart from birth_date, so clearing the date still leaves a year to show.
  r.birth_year = 1969;
  r.birth_date = {1969, 4, 2};
  r.expiration_date = {2031, 12, 31};
  r.first_licensed_date = {1990, 1, 5};
  return r;
}

// The class and the initial are 0 and no date is set, so the tests can check how absent values
// come out. Its name_position of 4 is the number expected at the start of the table row.
tev_record canada_record() {
  tev_record r = decoded("VE3ABC", 0, "TREMBLAY", "JEAN", 0, "1 RUE PRINCIPALE", "MONTREAL", "QC", "H2X1Y4", true);
  r.record_number = 1;
  r.name_position = 4;
  return r;
}

TEST(RecordFields, EveryKeyInOrderWithItsValue) {
  RecordExtras x{"NEWINGTON CT", std::string("K1OLD"), std::nullopt, std::nullopt};
  nlohmann::ordered_json j = to_json(record_fields(main_record(), x));
  // Each inner pair has a string first, so nlohmann-json builds one object from the list, not an
  // array of arrays. Absent values are nullptr, while user_entry has the word "none".
  nlohmann::ordered_json want = {
      {"call_sign", "W1AW"},         {"database", "main"},
      {"licence_class", "E"},        {"licence_class_name", "Amateur Extra"},
      {"surname", "MAXIM"},          {"given_name", "HIRAM"},
      {"initial", "P"},              {"street", "225 MAIN ST"},
      {"city", "NEWINGTON"},         {"state", "CT"},
      {"postal_code", "06111"},      {"zip_text", "NEWINGTON CT"},
      {"birth_year", 1969},          {"birth_date", "1969-04-02"},
      {"expiration_date", "2031-12-31"}, {"first_licensed_date", "1990-01-05"},
      {"user_entry", "none"},        {"record_number", 17},
      {"name_position", nullptr},    {"xref", "K1OLD"},
      {"xref_reverse", nullptr}};
  EXPECT_EQ(j, want);
  // Ties the output to record_keys(), the list that the CSV header is checked against too.
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, record_keys());
}

TEST(RecordFields, CanadaHasNoClassNoZipTextNoDates) {
  // A ZIP text is passed in on purpose: for a Canadian record it must be dropped, not copied
  // through.
  RecordExtras x{"SHOULD NOT SHOW", std::nullopt, std::nullopt, std::nullopt};
  nlohmann::ordered_json j = to_json(record_fields(canada_record(), x));
  EXPECT_EQ(j["database"], "canada");
  // Text fields without a value are empty strings, unlike the numbers, dates and links below,
  // which are null.
  EXPECT_EQ(j["licence_class"], "");
  EXPECT_EQ(j["licence_class_name"], "");
  EXPECT_EQ(j["initial"], "");
  EXPECT_EQ(j["zip_text"], "");
  EXPECT_EQ(j["postal_code"], "H2X1Y4");
  for (const char* k : {"birth_year", "birth_date", "expiration_date", "first_licensed_date", "xref",
                        "xref_reverse"})
    EXPECT_TRUE(j[k].is_null()) << k;
  EXPECT_EQ(j["name_position"], 4);
}

TEST(RecordFields, SmallMappings) {
  struct DateCase {
    tev_date d;
    std::string text;
  };
  // A year outside 1 to 9999 gives no text, even with a good month and day. With a usable year, a
  // month or day out of range drops both: {2024, 13, 1} gives "2024". Years are padded to four
  // digits, so 5 becomes "0005".
  for (const DateCase& c : std::vector<DateCase>{{{2024, 3, 5}, "2024-03-05"},
                                                {{1969, 0, 0}, "1969"},
                                                {{0, 0, 0}, ""},
                                                {{0, 3, 5}, ""},
                                                {{2024, 13, 1}, "2024"},
                                                {{2024, 2, 0}, "2024"},
                                                {{2024, 2, 32}, "2024"},
                                                {{5, 1, 1}, "0005-01-01"},
                                                {{999, 12, 31}, "0999-12-31"},
                                                {{9999, 12, 31}, "9999-12-31"},
                                                {{10000, 1, 1}, ""},
                                                {{-3, 1, 1}, ""}})
    EXPECT_EQ(date_text(c.d), c.text) << c.text;
  EXPECT_STREQ(user_entry_name(0), "none");
  EXPECT_STREQ(user_entry_name(TEV_USER_APPLIED), "applied");
  // With both flags set, "alone" takes precedence over "applied".
  EXPECT_STREQ(user_entry_name(TEV_USER_APPLIED | TEV_USER_ALONE), "alone");
  std::string all;
  // The bar after each name keeps the boundaries visible in the joined string, so an empty or
  // misplaced name fails the single comparison.
  for (char c : std::string("NTGAECRM")) all += std::string(licence_class_name(c)) + "|";
  EXPECT_EQ(all, "Novice|Technician|General|Advanced|Amateur Extra|Club|RACES|Military Recreation|");
  EXPECT_STREQ(licence_class_name(0), "");
  EXPECT_STREQ(licence_class_name('X'), "");
  // A birth known only to the year is shown as the year.
  tev_record r = main_record();
  r.birth_date = {0, 0, 0};
  EXPECT_EQ(to_json(record_fields(r, {}))["birth_date"], "1969");
  tev_record alone = main_record();
  // Without a given name and initial, the surname must stand with no leading space.
  alone.initial = 0;
  SET(alone.given_name, "");
  EXPECT_EQ(full_name(alone), "MAXIM");
  EXPECT_EQ(full_name(main_record()), "HIRAM P MAXIM");
}

TEST(Csv, CellsWithCommasQuotesAndLineBreaksReadBack) {
  // Each cell tries a different case: the lone LF must be quoted or read_csv refuses it, and the
  // single quote character is written as four quotes.
  const std::vector<std::string> cells = {"plain",   "1, ELM ST", "the \"BIG\" one", "two\r\nlines",
                                          "lf\nonly", "",          "\"",              " spaced "};
  // The second record shows that reading resumes correctly after the quoted CR LF; a line break
  // taken as a record end would spoil the row count.
  std::string text = csv_line(cells) + csv_line({"a", "b"});
  auto rows = tev::test::read_csv(text);
  ASSERT_TRUE(rows.has_value()) << text;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], cells);
  // Only cells that need it are quoted.
  EXPECT_EQ(csv_line({"a b", "c,d", "e\"f"}), "a b,\"c,d\",\"e\"\"f\"\r\n");
}

TEST(Csv, RecordRowMatchesItsHeader) {
  tev_record r = main_record();
  SET(r.street, "1, \"THE\" ROW");
  std::string text = csv_header(record_fields(r, {})) + csv_row(record_fields(r, {}));
  auto rows = tev::test::read_csv(text);
  ASSERT_TRUE(rows.has_value()) << text;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], record_keys());
  // Guards the fixed indexes below, which count from 0 in record_keys() order: 7 is street, 12
  // birth_year and 18 name_position. A key inserted before one of them shifts it.
  ASSERT_EQ((*rows)[1].size(), record_keys().size());
  EXPECT_EQ((*rows)[1][7], "1, \"THE\" ROW");
  EXPECT_EQ((*rows)[1][18], "");  // name_position: none
  EXPECT_EQ((*rows)[1][12], "1969");
}

TEST(Json, OneObjectPerLineReadBackAndNeverThrows) {
  tev_record r = main_record();
  SET(r.street, "QUOTE \" BACKSLASH \\ TAB \t");
  std::string line = json_line(record_fields(r, {}));
  ASSERT_EQ(line.back(), '\n');
  // The first newline is also the last character, so no raw line break splits the object across
  // lines.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(nlohmann::json::parse(line)["street"], "QUOTE \" BACKSLASH \\ TAB \t");
  // The byte 0xFF can't occur in valid UTF-8, and nlohmann-json's dump() throws on it by default.
  // The writer must still produce a line that parses.
  SET(r.surname, "BAD \xff BYTE");
  std::string bad;
  EXPECT_NO_THROW(bad = json_line(record_fields(r, {})));
  EXPECT_TRUE(nlohmann::json::accept(bad));
}

TEST(Info, FieldsAndOptionNames) {
  // The unset Canadian count must come out as null in JSON and as an empty cell in CSV.
  Info info{"TEV000777", "Service test set", 8, std::nullopt, TEV_OPT_EXPIRATION | TEV_OPT_ZIP_TEXTS};
  nlohmann::json j = nlohmann::json::parse(json_line(info_fields(info)));
  EXPECT_EQ(j, nlohmann::json::parse(R"({"label":"TEV000777","description":"Service test set",
      "main_records":8,"canada_records":null,"options":["expiration","zip_texts"]})"));
  // All eight low bits are set, so all eight names must appear in this order. The parentheses keep
  // the macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ(option_names(0xFF), (std::vector<std::string>{"birth_dates", "first_licensed", "expiration", "xref",
                                                         "xref_reverse", "zip_texts", "zip_positions", "trustees"}));
  // Options are joined by spaces here, so the cell needs no quotes; the text form below joins them
  // with a comma and a space.
  EXPECT_EQ(csv_row(info_fields(info)), "TEV000777,Service test set,8,,expiration zip_texts\r\n");
  // A count above 999 is needed to see the thousands separator, 1,234.
  info.canada_records = 1234;
  std::string t = text_info(info);
  EXPECT_NE(t.find("1,234"), std::string::npos) << t;
  EXPECT_NE(t.find("expiration, zip_texts"), std::string::npos) << t;
}

TEST(Text, BlockSpellsOutClassAndDates) {
  RecordExtras x{"NEWINGTON CT", std::string("K1OLD"), std::string("W1NEW"), std::nullopt};
  std::string t = text_block(main_record(), x);
  // "NEWINGTON CT" without a comma can only match the ZIP text, since the address line has
  // "NEWINGTON, CT".
  for (const char* want : {"W1AW  Amateur Extra", "HIRAM P MAXIM", "225 MAIN ST", "NEWINGTON, CT 06111",
                           "NEWINGTON CT", "1969-04-02", "2031-12-31", "1990-01-05", "K1OLD", "W1NEW"})
    EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
  // The same extras go to a Canadian record, whose block must leave out the ZIP text.
  std::string c = text_block(canada_record(), x);
  EXPECT_EQ(c.find("SHOULD"), std::string::npos);
  EXPECT_EQ(c.find("NEWINGTON CT"), std::string::npos) << c;
  EXPECT_NE(c.find("MONTREAL, QC H2X1Y4"), std::string::npos) << c;
  std::string row = text_table_row(canada_record(), true, true);
  // Searching backwards from position 0 makes this a prefix test: the mark, a space, then the
  // position right-aligned in eight columns.
  EXPECT_EQ(row.rfind(">        4 VE3ABC", 0), 0u) << row;
  EXPECT_NE(row.find("TREMBLAY, JEAN"), std::string::npos) << row;
}

}  // namespace
}  // namespace tev::fmt
