// Where the holders of a name stand in name order: the positions first ..
// end - 1 whose names begin with the name asked, found by two binary
// searches over the name positions (getnamerecord), never by walking them.
//
// Name order (the name index's): the surname without its generational
// suffix (JR, SR, roman numerals), the given name, the initial (a blank for
// none), the suffix, each compared byte by byte. The name asked is a
// beginning of that key: the surname (without its suffix), then the given
// name when asked, then the initial when asked with the given name, then
// the suffix when asked with both. So SMITH counts SMITH JR too; a suffix
// or an initial asked without what comes before it in the key is left out.
//
// A record reached through name order with an entry of the user data base
// laid over it shows the entry's name, not the one it is sorted by: the
// searches place it by the first record after it that has none (after the
// last record: past every name), and at the edges of the name's run it
// counts when its own surname code (and given-name code, when the given
// name is asked), which the entry leaves, are those of the holder beside it
// or of the name asked (its surname alone or with a generational suffix,
// unless the suffix is part of the key asked).
#pragma once

#include <cstdint>
#include <string>

#include "httpd/session.h"

namespace tev::httpd {

struct NameKey {
  std::string surname;  // as asked; may end in a suffix
  std::string given_name;  // empty: not asked
  char initial = 0;        // 0: not asked
};

struct NameRange {
  std::uint32_t first = 0;
  std::uint32_t end = 0;  // first when no name matches
  std::uint32_t size() const { return end - first; }
};

// count: the data base's record count (getcount). TEV_OK, or the status of
// the getnamerecord call that failed.
int name_range(Session& session, int db, std::uint32_t count, const NameKey& key, NameRange* out);

}  // namespace tev::httpd
