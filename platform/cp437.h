// Code page 437 characters as Unicode, for showing the PC screen on a
// terminal: the control range 0x01..0x1F and 0x7F are the PC's picture
// characters (0x0F the small sun), 0x80..0xFF the accented letters, box
// lines, blocks and symbols. 0x00 shows as a blank.
#pragma once

#include <cstdint>
#include <string>

namespace tev::platform {

char32_t cp437_to_unicode(std::uint8_t ch);

// Appends the UTF-8 form of a code page 437 character.
void append_cp437_utf8(std::string* out, std::uint8_t ch);

}  // namespace tev::platform
