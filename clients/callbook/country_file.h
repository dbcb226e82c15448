// The country files of the amateur radio world (Debian's hamradio-files:
// /usr/share/hamradio-files/cty.csv), read into a table that tells the DXCC
// entity, continent, zones, position and UTC offset of any call sign.
//
// cty.csv holds one entity a line, ten comma-separated fields:
//   primary prefix, entity name, ADIF DXCC number, continent, CQ zone,
//   ITU zone, latitude (north +), longitude (WEST +), UTC offset in hours
//   (west +, so 5.0 for UTC-5), then the entity's prefixes and exact calls
//   separated by blanks and ended by ';'.
// A prefix or call ("=CALL" for an exact call) may carry overrides for
// itself: (CQ zone) [ITU zone] <lat/lon> {continent} ~offset~. A primary
// prefix beginning with '*' is an entity of the WAE list only.
//
// Positions come out with longitude EAST positive and the offset as the
// usual signed UTC offset (-5.0 for UTC-5).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tev::callbook {

struct Entity {
  std::string prefix;  // the primary prefix, without a '*'
  std::string name;
  int dxcc = 0;
  std::string continent;  // NA, SA, EU, AF, AS, OC, AN
  int cq = 0, itu = 0;
  double lat = 0, lon = 0;  // east positive
  double utc_offset = 0;    // east positive
  bool wae_only = false;
};

// What a call resolves to: the entity and the values for this call (a prefix
// or exact call may change zones, continent, position or offset).
struct CountryAnswer {
  const Entity* entity = nullptr;
  std::string continent;
  int cq = 0, itu = 0;
  double lat = 0, lon = 0, utc_offset = 0;
  std::string matched;  // the prefix or "=CALL" that decided
};

class CountryTable {
 public:
  // Reads cty.csv text. Lines that cannot be read are skipped and counted;
  // the first one is described in first_problem ("line L, column C: why").
  // False (with error) when nothing at all could be read.
  bool parse(const std::string& text, std::string& error);
  // Reads the file at path; false with "PATH: why" in error.
  bool load(const std::string& path, std::string& error);

  // The entity of a call, in the way loggers resolve one: an exact call
  // first, then the longest matching prefix, with portable forms
  // (DL/K1ABC, K1ABC/P, K1ABC/4, VE3ABC/W4) taken apart first. nullopt for
  // maritime or aeronautical mobile (/MM, /AM) and calls no prefix fits.
  std::optional<CountryAnswer> resolve(const std::string& call) const;

  std::size_t entity_count() const { return entities_.size(); }
  long skipped() const { return skipped_; }
  const std::string& first_problem() const { return first_problem_; }

 private:
  struct Override {
    std::uint32_t entity = 0;
    int cq = -1, itu = -1;
    bool has_pos = false;
    double lat = 0, lon = 0;
    bool has_offset = false;
    double offset = 0;
    std::string continent;
  };
  // Keys found by a view of the call, with no string made per probe.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Keys = std::unordered_map<std::string, Override, KeyHash, std::equal_to<>>;
  std::optional<CountryAnswer> answer(std::string_view key, const Override& o) const;
  std::optional<CountryAnswer> by_prefix(std::string_view text) const;
  // The exact call's entry, or nullptr; most calls are none, and a small
  // filter of the exact calls' hashes tells so without a probe.
  const Override* exact_entry(std::string_view call) const;

  std::vector<Entity> entities_;
  Keys prefixes_;
  Keys exact_;
  static constexpr std::size_t filter_bits = std::size_t{1} << 18;
  std::vector<std::uint64_t> exact_filter_;  // bit hash % filter_bits: some exact call may have it
  // Every leading part of every prefix, with the prefix's override when the
  // part is a prefix itself (else nullptr): a call's longest prefix is
  // found walking up from its first character until no prefix goes on.
  std::unordered_map<std::string, const Override*, KeyHash, std::equal_to<>> stems_;
  std::size_t longest_prefix_ = 0;
  long skipped_ = 0;
  std::string first_problem_;
};

// The default place of the file: $TEV_CTY when set, else the package's.
std::string default_country_file();

}  // namespace tev::callbook
