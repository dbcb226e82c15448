// Checks of the values clients send: call signs, texts, numbers, flags.
// Each normalises what it accepts (capitals, surrounding blanks dropped)
// and refuses the rest, so nothing unchecked reaches the service.
#pragma once

#include <cstdint>
#include <string>

namespace tev::httpd {

// One to six letters and digits, any case.
bool normal_call(const std::string& in, std::string* out);
// Printable ASCII of at most max_len characters once trimmed; empty is
// refused unless allow_empty.
bool normal_text(const std::string& in, std::size_t max_len, bool allow_empty, std::string* out);
// Decimal digits only, at most max.
bool parse_number(const std::string& in, std::uint32_t max, std::uint32_t* out);
// "0" or "1".
bool parse_flag(const std::string& in, bool* out);
// Five digits.
bool normal_zip(const std::string& in, std::string* out);

// Percent-decoding of one path segment; false for a malformed escape or an
// escaped NUL.
bool percent_decode(const std::string& in, std::string* out);

}  // namespace tev::httpd
