// Stored text forms, call sign forms and keys.
#include "tools/writer/text_form.h"

#include <cstdio>

namespace tev::writer {
namespace {

// Turns raw field texts into the forms and numbers that are stored or sorted on. store_form
// normalises text, while call_form builds the six-character form whose fixed positions
// call_bucket, call_bucket_key and call_key read without checking, so it has to come first. The
// parsers return nullopt, or -1 for a class, on bad input and leave the message to the caller.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string_view trim(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

}  // namespace

std::string store_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; i < text.size(); ++i) {
    char c = upper(text[i]);
    // Drops a blank followed by another, so the last of a run survives; one left at the end is
    // removed after the loop. "Van  dyke " becomes "VAN DYKE".
    if (c == ' ' && i + 1 < text.size() && text[i + 1] == ' ') continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) out.push_back(' ');
  return out;
}

std::optional<char> outside_alphabet(std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Small letters lie above 94, so text must be capitalised before this test.
    if (u < 32 || u > 94) return c;
  }
  return std::nullopt;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Quotes and backslashes are escaped too, which keeps the end of the quoted text unambiguous.
    if (u < 32 || u > 126 || c == '"' || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  out += "\"";
  return out;
}

std::optional<std::string> call_form(std::string_view text) {
  std::string t;
  for (char c : trim(text)) t.push_back(upper(c));
  // Prefix of one or two letters, then the digit.
  std::size_t prefix = 0;
  while (prefix < t.size() && prefix < 3 && is_upper(t[prefix])) ++prefix;
  if (prefix < 1 || prefix > 2 || prefix >= t.size() || !is_digit(t[prefix])) return std::nullopt;
  std::size_t suffix = t.size() - prefix - 1;
  if (suffix < 1 || suffix > 3) return std::nullopt;
  for (std::size_t i = prefix + 1; i < t.size(); ++i) {
    if (!is_upper(t[i])) return std::nullopt;
  }
  std::string form(6, ' ');
  // A one-letter prefix starts at position 1, which puts the digit at index 2 in every form: W1AW
  // becomes " W1AW ", KA1ABC fills all six.
  std::size_t at = prefix == 1 ? 1 : 0;
  for (char c : t) form[at++] = c;
  return form;
}

std::uint32_t call_bucket(const std::string& form) {
  std::uint32_t digit = static_cast<std::uint32_t>(form[2] - '0');
  return ((digit * 26) + letter_code(form[3]) - 1) * 27 + letter_code(form[4]);
}

std::uint32_t call_bucket_key(const std::string& form) {
  return letter_code(form[5]) * 1024 + letter_code(form[0]) * 32 + letter_code(form[1]);
}

// If letter codes stay below 32, the low 15 bits equal call_bucket_key.
std::uint32_t call_key(const std::string& form) {
  std::uint32_t digit = static_cast<std::uint32_t>(form[2] - '0');
  return letter_code(form[1]) | (letter_code(form[0]) << 5) | (letter_code(form[5]) << 10) |
         (letter_code(form[4]) << 16) | (letter_code(form[3]) << 21) | (digit << 26);
}

SplitName split_suffix(const std::string& surname) {
  std::size_t n = surname.size();
  // Only a last word of up to five characters can be a suffix, and the blank may not be at
  // position 0, so the name part is never empty. "SMITH III" splits; "DE LA ROSA" stays whole
  // because only its last blank is tried.
  std::size_t lowest = n > 6 ? n - 6 : 0;
  if (lowest < 1) lowest = 1;
  for (std::size_t i = n; i-- > lowest;) {
    if (surname[i] != ' ') continue;
    std::string w = surname.substr(i + 1);
    bool suffix = w == "JR" || w == "SR";
    if (!suffix) {
      suffix = true;
      for (char c : w) {
        if (c != 'I' && c != 'V' && c != 'X') suffix = false;
      }
    }
    if (suffix) return {surname.substr(0, i), w};
    return {surname, ""};
  }
  return {surname, ""};
}

std::optional<std::uint32_t> pack_postal_code(std::string_view text) {
  std::string t;
  for (char c : trim(text)) t.push_back(upper(c));
  if (t.size() == 7 && t[3] == ' ') t.erase(3, 1);
  if (t.size() != 6) return std::nullopt;
  std::uint32_t p = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    if (i % 2 == 0) {
      if (!is_upper(t[i])) return std::nullopt;
      // Letters count from 0 in five bits and digits take four, 27 bits in all: A1B2C3 runs
      // through 0, 1, 33, 530, 16962 to 271395.
      p = p * 32 + static_cast<std::uint32_t>(t[i] - 'A');
    } else {
      if (!is_digit(t[i])) return std::nullopt;
      p = p * 16 + static_cast<std::uint32_t>(t[i] - '0');
    }
  }
  return p;
}

std::optional<std::uint32_t> zip_number(std::string_view text) {
  text = trim(text);
  if (text.size() != 5) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return v;
}

// The position in `classes` is the result, so the order of the letters matters.
int class_index(char c) {
  static const char classes[] = "NTGAECRM";
  c = upper(c);
  for (int i = 0; i < 8; ++i) {
    if (classes[i] == c) return i;
  }
  return -1;
}

}  // namespace tev::writer
