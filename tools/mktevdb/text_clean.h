// Cleaning of texts into the 6-bit alphabet of the data files: characters
// 32 to 95 (blank to underscore), underscore excluded, as the dictionaries
// use it as their separator. One cleaner serves every text from outside: the
// CSV tables of mktevdb and the public licence database files.
//
// A field arrives as bytes in UTF-8 (the ISED list, most CSV tables) or in
// Latin-1 / Windows-1252 (older FCC files, tables saved on Windows); a field
// that is valid UTF-8 is read as UTF-8, any other as Windows-1252. Small
// letters become capitals, accented letters their plain capitals (AE, OE, SS, TH for the ligatures), typographic
// quotes and dashes their ASCII forms, every other character a blank. Leading
// and trailing blanks are dropped and runs of blanks made one; a text longer
// than its field is cut. Each change is counted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tev::mktevdb {

struct TextCounts {
  long made_plain = 0;  // accented letters, ligatures, typographic signs
  long blanked = 0;     // characters outside the alphabet made blanks
  long cut = 0;         // texts cut to their field length
};

// The cleaned text, at most max_length characters (0: no limit).
std::string clean_text(std::string_view raw, std::size_t max_length,
                       TextCounts& counts);

// True when s is well-formed UTF-8 (overlong forms and surrogates refused).
bool is_valid_utf8(std::string_view s);

// Blanks (and tabs) removed from both ends.
std::string_view trim(std::string_view s);

}  // namespace tev::mktevdb
