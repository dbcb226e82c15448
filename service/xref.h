// Call sign cross-reference through TEVDBP.DAT and TEVDBPR.DAT.
//
// Both files: 144-byte header (not read), +144 u32 pair count N, pairs of
// two u32 call_keys from +148, pair i at 148 + 8i. TEVDBP.DAT is sorted on
// the first key, TEVDBPR.DAT on the second.
#pragma once

namespace tev {

// Looks the call sign text (up to 7 bytes, zero-terminated or not) up in
// TEVDBP.DAT (forward) or TEVDBPR.DAT (reverse) and writes the paired call
// sign in six-character form with its zero (7 bytes) into out. 0 when
// found, -1 otherwise (out untouched). Raises 6 for a character that is not
// a blank or a capital letter.
int xref_lookup(const char* text, char* out, bool reverse);

}  // namespace tev
