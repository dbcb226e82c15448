// ZIP code look-up in TEVDBZ.DAT.
//
// Header (kept in memory): +90 u32 offset of the ZIP index, +94 u16 number of
// entries N. Index entry i (5 bytes at offset + 5i, ascending keys): key =
// b0 + 256 b1 + 65536 (b2 & 15), text offset = b3 + 256 b4 + 65536 (b2 >> 4),
// 0xFFFFF for none. Text record: FF FF FF, L (2..33), 3 bytes not examined,
// then L - 2 characters of text.
#pragma once

namespace tev {

// The text for the key text (five digits) into out (32 bytes), empty when
// none. Raises 14 (index entry short) or 15 (text record malformed).
void zip_lookup(const char* key_text, char* out);

// Empties the one-entry cache.
void zip_reset();

}  // namespace tev
