// Checking of the records of one data base and their stored form.
//
// Each record's texts are brought into their stored form and interned in the
// text table of their dictionary; the call sign into the six-character form.
// Any fault gives a message naming the record (Record::where, else its
// number), the field and the problem.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/writer/tevdb_writer.h"

namespace tev::writer {

// The largest number of records a 20-bit index table can address.
constexpr long max_records = 1048575;

// Field limits of the stored texts.
constexpr std::size_t surname_max = 24;
constexpr std::size_t given_name_max = 11;
constexpr std::size_t street_max = 35;
constexpr std::size_t city_max = 20;

struct TextTable {
  std::unordered_map<std::string, std::uint32_t> ids;
  std::vector<std::string> texts;  // by id, in order of first appearance
  std::uint32_t intern(const std::string& text);
};

struct PreparedRecord {
  std::array<char, 6> form;       // six-character call sign form
  std::uint32_t sort_key = 0;     // bucket x 32768 + bucket_key
  std::uint32_t text_id[5] = {};  // surname, given name, street, city, state
  std::uint8_t initial_code = 0;  // letter code, 0 for none
  std::uint32_t postal = 0;       // ZIP number, or the 27-bit Canadian value
  std::uint8_t birth_year = 0;
  std::uint8_t class_index = 0;
  std::uint16_t birth_day = 0;
  std::uint16_t expiration_word = 0;      // day | year << 9
  std::uint16_t first_licensed_word = 0;  // day | year << 9
};

struct PreparedBase {
  std::vector<PreparedRecord> records;  // sorted in call sign order
  TextTable dict[5];
};

// Names a record in messages: its `where`, or "<kind> record N" (from 1).
std::string record_place(const std::string& where, const char* kind, std::size_t index);

// Checks and converts one field text; "" on success, else the message.
std::string check_text(const std::string& place, const char* field, const std::string& raw,
                       std::size_t max, std::string& stored);
std::string check_state(const std::string& place, const std::string& raw, std::string& stored);
std::string check_initial(const std::string& place, const std::string& raw, std::uint8_t& code,
                          std::string& stored);
std::string check_call(const std::string& place, const std::string& raw, std::string& form,
                       const char* field = "call_sign");

// "" when a data base of n records fits the index tables, else the message.
std::string record_count_problem(std::size_t n, bool canada);

// Checks the records of the main (canada false) or Canada data base and
// fills out; "" on success, else the message.
std::string prepare_base(const std::vector<Record>& records, bool canada, PreparedBase& out);

}  // namespace tev::writer
