/*
 * Turns the trustee pairs of a data set into the bytes of one option file. Every pair is checked
 * and reduced to two 32-bit keys, then the entries are sorted and searched for repeats, and only
 * after that is out filled. A returned message therefore leaves out as the caller passed it.
 */
#include "tools/writer/trustee_file.h"

#include <algorithm>

#include "tools/writer/layout.h"
#include "tools/writer/prepare.h"
#include "tools/writer/text_form.h"

namespace tev::writer {

std::string trustee_file(const DataSet& set, Bytes& out) {
  struct Entry {
    std::uint32_t call, trustee;
    std::size_t index;
  };
  std::vector<Entry> entries;
  entries.reserve(set.trustees.size());
  for (std::size_t i = 0; i < set.trustees.size(); ++i) {
    const TrusteePair& t = set.trustees[i];
    std::string place = record_place(t.where, "trustee", i);
    std::string call, trustee, err;
    if (!(err = check_call(place, t.call_sign, call)).empty()) return err;
    if (!(err = check_call(place, t.trustee, trustee, "trustee")).empty()) return err;
    if (call == trustee) return place + ": trustee: " + quoted(t.trustee) + " is the licence's own call sign";
    entries.push_back({call_key(call), call_key(trustee), i});
  }
  // Sorting brings equal licence keys side by side, and stability keeps them in input order: for
  // repeats at indexes 2 and 5, the message names 5 and refers back to 2.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.call < b.call; });
  for (std::size_t k = 1; k < entries.size(); ++k) {
    if (entries[k].call != entries[k - 1].call) continue;
    const std::size_t i = entries[k].index, j = entries[k - 1].index;
    return record_place(set.trustees[i].where, "trustee", i) + ": call_sign: " + quoted(set.trustees[i].call_sign) +
           " has a trustee twice (also at " + record_place(set.trustees[j].where, "trustee", j) + ")";
  }
  auto count = static_cast<std::uint32_t>(entries.size());
  out = common_header(set, count);
  // Two entries give 148 + 2 x 8 = 164 bytes.
  out.resize(trustee_entries_at + entries.size() * trustee_entry_size, 0);
  put_u32(out, 144, count);
  std::size_t at = trustee_entries_at;
  for (const Entry& e : entries) {
    put_u32(out, at, e.call);
    put_u32(out, at + 4, e.trustee);
    at += trustee_entry_size;
  }
  return "";
}

}  // namespace tev::writer
