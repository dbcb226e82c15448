#include "httpd/town.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "httpd/api.h"
#include "httpd/record_json.h"
#include "httpd/town_totals.h"

namespace tev::httpd {

namespace {

class TownStream : public BodyStream {
 public:
  TownStream(SessionPool& pool, const TownQuery& q, int db, std::int32_t city_code, std::int32_t state_code,
             std::uint32_t count, unsigned options, std::optional<TownKey> key)
      : pool_(pool), q_(q), db_(db), city_code_(city_code), state_code_(state_code), count_(count),
        options_(options), key_(key) {
    if (key_) known_ = town_totals().find(*key_);
  }

  bool next(std::string* out) override {
    if (done_) return false;
    if (!started_) {
      started_ = true;
      nlohmann::ordered_json head;
      head["city"] = q_.city;
      head["state"] = q_.state;
      head["database"] = db_ == TEV_DB_CANADA ? "canada" : "main";
      head["offset"] = q_.offset;
      head["limit"] = q_.limit;
      std::string h = json_text(head);
      h.pop_back();  // the newline
      h.pop_back();  // the closing brace
      *out += h + ",\"records\":[";
      return true;
    }
    std::size_t before = out->size();
    if (!scan_slice(out)) {
      failed_ = true;
      done_ = true;
      return false;
    }
    if (finished_) {
      if (ended_early_) {
        // The same bytes whether the total was counted or kept (the
        // entity tag promises them): the blanks that the slices left to
        // count would have sent, one each but for the last.
        std::uint32_t left = (count_ - slice_end_ + town_slice - 1) / town_slice;
        if (left > 0) {
          if (out->size() == before) *out += ' ';
          out->append(left - 1, ' ');
        }
      }
      // Scanned to the end, the matches counted are the total; a listing
      // that stopped at a full page takes the total kept for this load.
      std::uint32_t total = next_ >= count_ || !known_ ? seen_ : *known_;
      bool more = total > static_cast<std::uint64_t>(q_.offset) + listed_;
      *out += std::string("],\"more\":") + (more ? "true" : "false") + ",\"total\":" + std::to_string(total) +
              "}\n";
      done_ = true;
      return true;
    }
    // Blanks between the values keep the connection busy while a slice
    // brings no match; JSON allows them.
    if (out->size() == before) *out += ' ';
    return true;
  }

  bool failed() const override { return failed_; }
  // Each piece is a slice of the scan with its service calls: made away
  // from the connections' event loops.
  bool off_loop() const override { return true; }

 private:
  bool scan_slice(std::string* out) {
    Lease s(pool_);
    std::uint32_t end = count_ - next_ > town_slice ? next_ + town_slice : count_;
    clients::TownCriteria c;
    c.db = db_;
    c.any_town = city_code_ < 0;
    c.city_code = static_cast<std::uint32_t>(city_code_);
    c.state_code = static_cast<std::uint32_t>(state_code_);
    s->town_scan(c, next_, end, &step_);
    for (std::uint32_t n : step_.matches) {
      ++seen_;
      if (seen_ <= q_.offset) continue;
      if (listed_ == q_.limit) {
        // The page is full and another match follows: with the total
        // known the listing ends here; else the scan goes on counting.
        if (known_) {
          finished_ = true;
          ended_early_ = true;
          slice_end_ = end;
          return true;
        }
        continue;
      }
      tev_record r{};
      if (s->getrecord(db_, n, &r) != TEV_OK) return false;
      fmt::RecordExtras l;
      if (fetch_extras(*s, r, options_, &l) != TEV_OK) return false;
      if (listed_ > 0) *out += ',';
      *out += record_object(r, l).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      ++listed_;
    }
    if (step_.status != TEV_OK) return false;
    next_ = end;
    if (next_ >= count_) {
      finished_ = true;
      keep_total(*s);
    }
    return true;
  }

  // The count of a whole scan is kept when the service still answers from
  // the load it had when the listing began.
  void keep_total(Session& s) {
    if (!key_ || known_) return;
    std::uint64_t stamp = 0;
    std::uint32_t loads = 0;
    if (s.load_stamp(&stamp, &loads) != TEV_OK || stamp != key_->stamp || loads != key_->loads) return;
    town_totals().keep(*key_, seen_);
  }

  SessionPool& pool_;
  TownQuery q_;
  int db_;
  std::int32_t city_code_;
  std::int32_t state_code_;
  std::uint32_t count_;
  unsigned options_;
  std::optional<TownKey> key_;          // with a load stamp
  std::optional<std::uint32_t> known_;  // the total kept for the load
  clients::ScanStep step_;
  std::uint32_t next_ = 0;
  std::uint32_t seen_ = 0;  // matches so far
  std::uint32_t listed_ = 0;
  bool started_ = false;
  bool finished_ = false;
  bool ended_early_ = false;  // at a full page, with the total kept
  std::uint32_t slice_end_ = 0;  // where the slice it ended in ends
  bool done_ = false;
  bool failed_ = false;
};

}  // namespace

Response api_town(SessionPool& pool, const TownQuery& q) {
  int db = q.canada ? TEV_DB_CANADA : TEV_DB_MAIN;
  std::int32_t city_code = -1, state_code = -1;
  std::uint32_t count = 0;
  unsigned options = 0;
  std::optional<TownKey> key;
  {
    Lease s(pool);
    int rc = TEV_OK;
    if (q.city != "*") {
      rc = s->getdictcode(db, 3, q.city.c_str(), &city_code);
      if (rc == TEV_NOT_FOUND) return not_found("city not in the data base");
      if (rc != TEV_OK) return service_failure(rc, *s);
    }
    rc = s->getdictcode(db, 4, q.state.c_str(), &state_code);
    if (rc == TEV_NOT_FOUND) return not_found("state not in the data base");
    if (rc != TEV_OK) return service_failure(rc, *s);
    rc = s->getcount(db, &count);
    if (rc != TEV_OK) return service_failure(rc, *s);
    rc = s->getoptions(&options);
    if (rc != TEV_OK) return service_failure(rc, *s);
    // Which load the codes are of, for the totals kept; a service without
    // the stamp (or one whose connection failed here) keeps none.
    std::uint64_t stamp = 0;
    std::uint32_t loads = 0;
    if (s->load_stamp(&stamp, &loads) == TEV_OK)
      key = TownKey{stamp, loads, db, city_code < 0, city_code < 0 ? 0u : static_cast<std::uint32_t>(city_code),
                    static_cast<std::uint32_t>(state_code)};
  }
  Response r;
  r.content_type = json_type;
  r.stream = std::make_unique<TownStream>(pool, q, db, city_code, state_code, count, options, key);
  return r;
}

}  // namespace tev::httpd
