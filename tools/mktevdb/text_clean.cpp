#include "tools/mktevdb/text_clean.h"

#include <cstdint>
#include <vector>

namespace tev::mktevdb {
namespace {

// Plain capital of each code point from U+00C0 to U+017F; '?' marks the
// ligatures that become two letters, ' ' the two signs of that range.
constexpr std::string_view kFold =
    "AAAAAA?CEEEEIIII"   // C0
    "DNOOOOO OUUUUY??"   // D0
    "AAAAAA?CEEEEIIII"   // E0
    "DNOOOOO OUUUUY?Y"   // F0
    "AAAAAACCCCCCCCDD"   // 100
    "DDEEEEEEEEEEGGGG"   // 110
    "GGGGHHHHIIIIIIII"   // 120
    "II??JJKKKLLLLLLL"   // 130
    "LLLNNNNNNNNNOOOO"   // 140
    "OO??RRRRRRSSSSSS"   // 150
    "SSTTTTTTUUUUUUUU"   // 160
    "UUUUWWYYYZZZZZZS";  // 170
static_assert(kFold.size() == 0x180 - 0xC0);

// Code points of Windows-1252 bytes 0x80 to 0x9F (0 where undefined).
constexpr std::uint16_t kCp1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

const char* ligature(std::uint32_t c) {
  switch (c) {
    case 0xC6: case 0xE6: return "AE";
    case 0xDE: case 0xFE: return "TH";
    case 0xDF: return "SS";
    case 0x132: case 0x133: return "IJ";
    case 0x152: case 0x153: return "OE";
    default: return nullptr;
  }
}

// Appends the alphabet form of code point c to out.
void put(std::uint32_t c, std::string& out, TextCounts& counts) {
  if (c >= 'a' && c <= 'z') {
    out += static_cast<char>(c - 'a' + 'A');
    return;
  }
  if (c >= 32 && c < 95) {
    out += static_cast<char>(c);
    return;
  }
  if (c >= 0xC0 && c < 0x180) {
    if (const char* l = ligature(c)) {
      out += l;
      ++counts.made_plain;
      return;
    }
    char f = kFold[c - 0xC0];
    if (f != ' ') {
      out += f;
      ++counts.made_plain;
      return;
    }
  }
  if (c >= 0x300 && c < 0x370) {  // combining accent: the letter stays
    ++counts.made_plain;
    return;
  }
  char sign = 0;
  switch (c) {
    case 0x2018: case 0x2019: case 0x201A: case 0xB4: sign = '\''; break;
    case 0x201C: case 0x201D: case 0x201E: sign = '"'; break;
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: sign = '-'; break;
    default: break;
  }
  if (sign) {
    out += sign;
    ++counts.made_plain;
    return;
  }
  out += ' ';
  ++counts.blanked;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when malformed.
std::size_t utf8_at(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n;
  std::uint32_t min;
  if (c < 0x80) { cp = c; return 1; }
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::uint32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_at(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string clean_text(std::string_view raw, std::size_t max_length,
                       TextCounts& counts) {
  std::string mapped;
  mapped.reserve(raw.size());
  bool ascii = true;
  for (char ch : raw) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    for (char ch : raw) put(static_cast<unsigned char>(ch), mapped, counts);
  } else if (is_valid_utf8(raw)) {
    std::uint32_t cp;
    for (std::size_t i = 0; i < raw.size();) {
      i += utf8_at(raw, i, cp);
      put(cp, mapped, counts);
    }
  } else {
    for (char ch : raw) {
      auto c = static_cast<unsigned char>(ch);
      std::uint32_t cp = c >= 0x80 && c < 0xA0 ? kCp1252[c - 0x80] : c;
      put(cp, mapped, counts);
    }
  }
  // Blanks: none at the ends, one where there were several. A tab or a
  // character made blank above is a blank here too.
  std::string out;
  out.reserve(mapped.size());
  for (char c : mapped) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (max_length != 0 && out.size() > max_length) {
    out.resize(max_length);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    ++counts.cut;
  }
  return out;
}

}  // namespace tev::mktevdb
