#include "httpd/town_totals.h"

namespace tev::httpd {

std::optional<std::uint32_t> TownTotals::find(const TownKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = totals_.find(key);
  if (it == totals_.end()) return std::nullopt;
  return it->second;
}

void TownTotals::keep(const TownKey& key, std::uint32_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only one load is kept: an older one's totals go, a total of a load
  // older than those kept is not taken.
  if (!totals_.empty()) {
    const TownKey& any = totals_.begin()->first;
    if (any.stamp != key.stamp || any.loads != key.loads) {
      if (key.stamp < any.stamp || (key.stamp == any.stamp && key.loads < any.loads)) return;
      totals_.clear();
    }
  }
  // Many towns of one load: beyond the room, start again rather than grow.
  if (totals_.size() >= capacity_ && totals_.find(key) == totals_.end()) totals_.clear();
  totals_[key] = total;
}

std::size_t TownTotals::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return totals_.size();
}

TownTotals& town_totals() {
  static TownTotals totals;
  return totals;
}

}  // namespace tev::httpd
