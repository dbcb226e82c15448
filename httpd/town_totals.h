// The totals of town listings, kept per load of the data set. A listing's
// total takes a scan of the whole data base; the later pages of the same
// listing (and every other client asking it) find it here instead, until
// the service loads another set. A total is keyed by the service's load
// stamp and load count (tev_load_stamp), the data base and the dictionary
// codes asked; a total of another load is never answered, and keeping one
// of a newer load drops those of the older. A service without the load
// stamp has nothing kept: each of its listings counts afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace tev::httpd {

struct TownKey {
  std::uint64_t stamp = 0;
  std::uint32_t loads = 0;
  int db = 0;
  bool any_town = false;
  std::uint32_t city_code = 0;  // 0 with any_town
  std::uint32_t state_code = 0;

  bool operator<(const TownKey& o) const {
    return std::tie(stamp, loads, db, any_town, city_code, state_code) <
           std::tie(o.stamp, o.loads, o.db, o.any_town, o.city_code, o.state_code);
  }
};

class TownTotals {
 public:
  explicit TownTotals(std::size_t capacity = 4096) : capacity_(capacity) {}
  std::optional<std::uint32_t> find(const TownKey& key) const;
  void keep(const TownKey& key, std::uint32_t total);
  std::size_t size() const;

 private:
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::map<TownKey, std::uint32_t> totals_;
};

// The one of this program.
TownTotals& town_totals();

}  // namespace tev::httpd
