// Builds dictionary part streams and the codes of their entries.
#include "tools/writer/dictionary.h"

#include <algorithm>

namespace tev::writer {
namespace {

constexpr std::uint8_t separator = 63;

std::uint32_t first_byte(std::uint64_t k) { return static_cast<std::uint32_t>(k * 6 / 8); }
std::uint32_t last_byte(std::uint64_t k) { return static_cast<std::uint32_t>((k * 6 + 5) / 8); }

std::size_t common_prefix(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Appends the entries of one part; positions receives the position of each
// entry's prefix_length character.
void build_part(const std::vector<const std::string*>& texts, DictPart& part,
                std::vector<std::uint32_t>& positions) {
  std::vector<std::uint8_t>& s = part.chars;
  s.clear();
  positions.clear();
  if (texts.empty()) return;
  s.push_back(separator);
  // Position of the first entry of the current chain of entries that take
  // characters from their successors; -1 when no chain is open.
  std::int64_t chain_start = -1;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = *texts[i];
    std::uint64_t p = s.size();
    if (chain_start < 0) chain_start = static_cast<std::int64_t>(p);
    std::size_t shared = i + 1 < texts.size() ? common_prefix(t, *texts[i + 1]) : 0;
    shared = std::min<std::size_t>(shared, 62);
    if (shared > 0) {
      // Worst case: the next entry ends the chain, and decoding any entry of
      // the chain reads up to `shared` characters of it after its
      // prefix_length character.
      std::uint64_t next = p + 1 + (t.size() - shared) + 1;
      if (last_byte(next + shared) - first_byte(static_cast<std::uint64_t>(chain_start)) >
          window_reach_limit) {
        shared = 0;
      }
    }
    positions.push_back(static_cast<std::uint32_t>(p));
    s.push_back(static_cast<std::uint8_t>(shared));
    for (std::size_t k = shared; k < t.size(); ++k) {
      s.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(t[k]) - 32));
    }
    s.push_back(separator);
    if (shared == 0) chain_start = -1;
  }
}

void split_parts(const std::vector<std::string>& texts, bool part2,
                 std::vector<const std::string*> (&parts)[2], std::vector<std::size_t> (&index)[2]) {
  for (std::size_t k = 0; k < texts.size(); ++k) {
    int which = in_part2(k, part2) ? 1 : 0;
    parts[which].push_back(&texts[k]);
    index[which].push_back(k);
  }
}

void assign_codes(Dictionary& d, const std::vector<std::size_t> (&index)[2],
                  const std::vector<std::uint32_t> (&positions)[2]) {
  std::uint32_t base2 = static_cast<std::uint32_t>((d.part[0].chars.size() + 1) / 2);
  for (int w = 0; w < 2; ++w) {
    for (std::size_t j = 0; j < index[w].size(); ++j) {
      std::uint32_t code = positions[w][j] / 2 + (w == 1 ? base2 : 0);
      d.code[index[w][j]] = code;
      d.max_code = std::max(d.max_code, code);
    }
  }
}

}  // namespace

Dictionary build_text_dictionary(const std::vector<std::string>& texts, bool part2) {
  Dictionary d;
  d.code.assign(texts.size(), 0);
  std::vector<const std::string*> parts[2];
  std::vector<std::size_t> index[2];
  split_parts(texts, part2, parts, index);
  std::vector<std::uint32_t> positions[2];
  for (int w = 0; w < 2; ++w) build_part(parts[w], d.part[w], positions[w]);
  assign_codes(d, index, positions);
  return d;
}

Dictionary build_state_dictionary(const std::vector<std::string>& texts, bool part2) {
  Dictionary d;
  d.code.assign(texts.size(), 0);
  std::vector<const std::string*> parts[2];
  std::vector<std::size_t> index[2];
  split_parts(texts, part2, parts, index);
  std::vector<std::uint32_t> positions[2];
  for (int w = 0; w < 2; ++w) {
    for (const std::string* t : parts[w]) {
      positions[w].push_back(static_cast<std::uint32_t>(d.part[w].chars.size()));
      for (char c : *t) d.part[w].chars.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) - 32));
    }
  }
  assign_codes(d, index, positions);
  return d;
}

}  // namespace tev::writer
