// Date files, ZIP file, cross-reference files and the user data base.
#include "tools/writer/option_files.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "tools/writer/layout.h"
#include "tools/writer/text_form.h"

namespace tev::writer {

// Builds the contents of the option files as byte vectors in memory. date_file works on records
// that prepare.cpp has already checked, so it has no error result. The other three functions check
// the raw entries of the DataSet themselves and return the message of the first problem; their
// outputs may then be untouched or half filled, so they count only when the result is "". Where a
// file needs a sorted index, an ordered map or a sort supplies the key order, and the same maps
// catch keys that appear twice.
Bytes date_file(const DataSet& set, const PreparedBase& main, DateFile which) {
  Bytes f = common_header(set, static_cast<std::uint32_t>(main.records.size()));
  std::size_t n = main.records.size();
  if (which == DateFile::birth) {
    std::size_t bytes = (9 * n + 7) / 8;
    // The last value starts in byte 9 * (n - 1) / 8 and runs into the next one, so that index plus
    // two is the least size; for n = 8 it is 63 / 8 + 2 = 9. The test on n keeps the unsigned n -
    // 1 from wrapping when there are no records.
    if (n > 0) bytes = std::max(bytes, 9 * (n - 1) / 8 + 2);
    Bytes data(bytes, 0);
    // Value k starts at bit 9 * k, so k = 3 begins at bit 27, which is bit 3 of byte 3.
    // prepare_record has limited birth_day to 511, so it fits its nine bits.
    for (std::size_t k = 0; k < n; ++k) put_bits(data, 9 * k, 9, main.records[k].birth_day);
    f.insert(f.end(), data.begin(), data.end());
  } else {
    std::size_t at = f.size();
    f.resize(at + 2 * n, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const PreparedRecord& r = main.records[k];
      // prepare_record has already packed both words, with the day in bits 0-8 and the year above,
      // so they are copied unchanged.
      put_u16(f, at + 2 * k, which == DateFile::expiration ? r.expiration_word : r.first_licensed_word);
    }
  }
  return f;
}

std::string zip_file(const DataSet& set, Bytes& out) {
  // The order of this map becomes the order of the index, which must be sorted by key; the same
  // map detects a ZIP code given twice.
  std::map<std::uint32_t, std::size_t> by_key;  // ZIP number -> index in set.zips
  std::vector<std::string> texts(set.zips.size());
  for (std::size_t i = 0; i < set.zips.size(); ++i) {
    const ZipText& z = set.zips[i];
    std::string place = record_place(z.where, "ZIP", i);
    auto key = zip_number(z.zip);
    if (!key) return place + ": zip: " + quoted(z.zip) + " is not a five-digit ZIP code";
    // Only blanks at the ends are removed. These texts do not go through store_form, so small
    // letters are kept, and a text of blanks alone becomes empty and gets no text record.
    std::string t = z.text;
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    while (!t.empty() && t.back() == ' ') t.pop_back();
    for (char c : t) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 32 || u > 126) {
        return place + ": text: character " + quoted(std::string(1, c)) + " in " + quoted(z.text) +
               " is not a printable character";
      }
    }
    if (t.size() > max_zip_text) {
      return place + ": text: " + quoted(z.text) + " is longer than " + std::to_string(max_zip_text) + " characters";
    }
    auto [it, fresh] = by_key.emplace(*key, i);
    if (!fresh) {
      return place + ": zip: " + quoted(z.zip) + " appears twice (also at " +
             record_place(set.zips[it->second].where, "ZIP", it->second) + ")";
    }
    texts[i] = t;
  }
  // The entry count is stored in 16 bits at offset 94.
  if (by_key.size() > 65535) {
    return "ZIP file: " + std::to_string(by_key.size()) + " ZIP codes, more than the 65535 its index can count";
  }
  std::uint32_t index_at = 104;
  // The size of the index is known before any text is written, so text records can be appended
  // behind it while its entries are filled in. Two ZIP codes put the first text at 104 + 10 = 114.
  std::size_t text_at = index_at + 5 * by_key.size();
  out.assign(text_at, 0);
  // The first 90 bytes carry the data set's header text; the service does
  // not examine them.
  Bytes h = common_header(set, 0);
  // From byte 90 on this file has its own fields, so the 144-byte common header is cut off there.
  std::memcpy(out.data(), h.data(), 90);
  std::map<std::string, std::uint32_t> stored;  // text -> offset of its record
  std::size_t longest = 0;
  std::size_t k = 0;
  for (const auto& [key, i] : by_key) {
    const std::string& t = texts[i];
    // An entry whose text is empty keeps this marker.
    std::uint32_t offset = zip_no_text;
    if (!t.empty()) {
      auto found = stored.find(t);
      if (found != stored.end()) {
        offset = found->second;
      } else {
        // Offsets have 20 bits and the highest value means "no text", so a record may not start at
        // that offset either.
        if (out.size() >= zip_no_text) {
          return record_place(set.zips[i].where, "ZIP", i) +
                 ": text: the ZIP texts no longer fit the 20-bit text offsets (the file would pass " +
                 std::to_string(zip_no_text) + " bytes)";
        }
        offset = static_cast<std::uint32_t>(out.size());
        stored.emplace(t, offset);
        out.push_back(0xFF);
        out.push_back(0xFF);
        out.push_back(0xFF);
        // The length byte counts the text plus two: "ABC" stores 5, and its whole record takes 7 +
        // 3 = 10 bytes.
        out.push_back(static_cast<std::uint8_t>(t.size() + 2));
        out.push_back(0);
        out.push_back(0);
        out.push_back(0);
        out.insert(out.end(), t.begin(), t.end());
        longest = std::max(longest, t.size());
      }
    }
    std::size_t e = index_at + 5 * k++;
    out[e] = static_cast<std::uint8_t>(key);
    out[e + 1] = static_cast<std::uint8_t>(key >> 8);
    // Key and offset share this byte: the low half holds key bits 16-19, the high half offset bits
    // 16-19. Key 0x12345 with offset 0x6789A gives the five bytes 45 23 61 9A 78.
    out[e + 2] = static_cast<std::uint8_t>(((key >> 16) & 0x0F) | ((offset >> 16) << 4));
    out[e + 3] = static_cast<std::uint8_t>(offset);
    out[e + 4] = static_cast<std::uint8_t>(offset >> 8);
  }
  put_u32(out, 90, index_at);
  put_u16(out, 94, static_cast<std::uint32_t>(by_key.size()));
  // Seven bytes precede each text, so the largest record is the longest text plus 7; both fields
  // are 0 when no text was stored.
  put_u16(out, 98, static_cast<std::uint32_t>(longest > 0 ? longest + 7 : 0));
  put_u16(out, 102, static_cast<std::uint32_t>(longest));
  return "";
}

std::string xref_files(const DataSet& set, Bytes& forward, Bytes& reverse) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  pairs.reserve(set.xrefs.size());
  for (std::size_t i = 0; i < set.xrefs.size(); ++i) {
    const XrefPair& x = set.xrefs[i];
    std::string place = record_place(x.where, "cross-reference", i);
    std::string a, b, err;
    if (!(err = check_call(place, x.first, a, "first")).empty()) return err;
    if (!(err = check_call(place, x.second, b, "second")).empty()) return err;
    pairs.emplace_back(call_key(a), call_key(b));
  }
  // Writes the pairs in whatever order they have at the time of the call, so each sort must come
  // before its write.
  auto write = [&](Bytes& f) {
    f = common_header(set, 0);
    f.resize(148 + 8 * pairs.size(), 0);
    put_u32(f, 144, static_cast<std::uint32_t>(pairs.size()));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      put_u32(f, 148 + 8 * i, pairs[i].first);
      put_u32(f, 152 + 8 * i, pairs[i].second);
    }
  };
  std::sort(pairs.begin(), pairs.end());
  write(forward);
  // The pairs are reordered but not swapped: the first key still comes first in each entry of the
  // reverse file. Comparing the first keys on a tie makes the order independent of how std::sort
  // treats equal elements.
  std::sort(pairs.begin(), pairs.end(), [](const auto& p, const auto& q) {
    return p.second != q.second ? p.second < q.second : p.first < q.first;
  });
  write(reverse);
  return "";
}

std::string userdb_file(const DataSet& set, Bytes& out) {
  if (set.users.size() > userdb_capacity) {
    return "user data base: " + std::to_string(set.users.size()) + " entries, more than its capacity of " +
           std::to_string(userdb_capacity);
  }
  // The index area always has room for the full capacity, 4 + 1000 * 6 = 6004 bytes, however few
  // users there are. Unused slots and the rest of each text field stay zero.
  out.assign(6004 + 181 * set.users.size(), 0);
  put_u16(out, 0, userdb_capacity);
  put_u16(out, 2, static_cast<std::uint32_t>(set.users.size()));
  std::map<std::uint32_t, std::size_t> index;  // key -> slot
  for (std::size_t s = 0; s < set.users.size(); ++s) {
    const UserEntry& u = set.users[s];
    std::string place = record_place(u.where, "user", s);
    std::string form, err, stored;
    if (!(err = check_call(place, u.call_sign, form)).empty()) return err;
    std::uint32_t key = call_key(form);
    auto [it, fresh] = index.emplace(key, s);
    if (!fresh) {
      return place + ": call_sign: " + quoted(u.call_sign) + " appears twice (also at " +
             record_place(set.users[it->second].where, "user", it->second) + ")";
    }
    std::size_t r = 6004 + 181 * s;
    // Copies without a terminator and without a length check, so a text must have passed its check
    // before it gets here.
    auto put_text = [&](std::size_t at, const std::string& t) { std::memcpy(out.data() + r + at, t.data(), t.size()); };
    put_text(0, form);
    struct Field {
      const char* name;
      const std::string* raw;
      std::size_t max, at;
    };
    const Field fields[] = {{"surname", &u.surname, surname_max, 7},
                            {"given_name", &u.given_name, given_name_max, 32},
                            {"street", &u.street, street_max, 46},
                            {"city", &u.city, city_max, 82}};
    for (const Field& f : fields) {
      if (!(err = check_text(place, f.name, *f.raw, f.max, stored)).empty()) return err;
      put_text(f.at, stored);
    }
    std::uint8_t code = 0;
    if (!(err = check_initial(place, u.initial, code, stored)).empty()) return err;
    // The user record keeps the character itself; the letter code that check_initial also delivers
    // is not stored.
    put_text(44, stored);
    if (!(err = check_state(place, u.state, stored)).empty()) return err;
    put_text(103, stored);
    // A Canadian postal code is kept in the six-character form the service
    // packs; anything else as a text of up to 9 characters.
    if (pack_postal_code(u.postal_code) && store_form(u.postal_code).size() > 6) {
      stored = store_form(u.postal_code);
      // Drops the separator after the third character: "K1A 0B6" becomes "K1A0B6".
      stored.erase(3, 1);
    } else if (!(err = check_text(place, "postal_code", u.postal_code, 9, stored)).empty()) {
      return err;
    }
    put_text(106, stored);
  }
  std::size_t k = 0;
  // The user records stay in input order; only this index is sorted. Entry k = 2 has its key at 4
  // + 12 = 16 and its slot number at 20.
  for (const auto& [key, slot] : index) {
    put_u32(out, 4 + 6 * k, key);
    put_u16(out, 8 + 6 * k, static_cast<std::uint32_t>(slot));
    ++k;
  }
  return "";
}

}  // namespace tev::writer
