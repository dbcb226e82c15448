// The town scan: scan calls of the service over pieces of the range, a few
// in flight, each piece asked again from where its reply ended until it is
// done; or getrecord calls without texts, a window of them in flight.
#include "clients/scan/town_scan.h"

#include <cstring>
#include <deque>

namespace tev::clients {

namespace {

// Two scan calls in the service at once: one looked at while the next
// waits, so the service never idles between them, and a call of another
// client waits behind no more than two slices.
constexpr std::size_t pieces_in_flight = 2;
constexpr std::size_t records_in_flight = 2048;
constexpr std::size_t full_records_in_flight = 1024;
constexpr std::uint32_t listing_step = 65536;

void drain(tev_handle* h) {
  tev_answer a;
  while (tev_pending(h) > 0) tev_receive(h, &a);
}

// One piece of the range: its records from `to` to `end` are still to be
// looked at; those before `to` gave `found`.
struct Piece {
  std::uint64_t id = 0;
  std::uint32_t to = 0;
  std::uint32_t end = 0;
  bool in_flight = false;
  bool failed = false;
  int status = TEV_OK;
  int error_code = 0;
  std::vector<std::uint32_t> found;
};

class ServiceScan {
 public:
  ServiceScan(tev_handle* h, const TownCriteria& c, std::uint32_t first, std::uint32_t end, ScanMode* mode,
              ScanStep* out)
      : h_(h), c_(c), sent_(first), end_(end), mode_(mode), out_(out) {}

  // false when the service does not know the scan functions (nothing of
  // the step done then).
  bool run() {
    for (;;) {
      std::size_t depth = *mode_ == ScanMode::unknown ? 1 : pieces_in_flight;
      while (!stopped_ && sent_ < end_ && flying_ < depth) add_piece();
      if (!flush()) break;
      if (pieces_.empty() && sent_ >= end_) break;
      if (flying_ == 0) break;  // not reached: a piece not done is in flight
      tev_answer a;
      tev_receive(h_, &a);
      --flying_;
      tev_scan_result r;
      int status = tev_scan_answer(&a, &r);
      if (*mode_ == ScanMode::unknown) {
        if (status == TEV_UNKNOWN_FUNCTION) {
          *mode_ = ScanMode::per_record;
          drain(h_);
          return false;
        }
        if (status != TEV_TRANSPORT && status != TEV_NO_SERVICE) *mode_ = ScanMode::service;
      }
      take(a, status, r);
    }
    drain(h_);
    return true;
  }

 private:
  void submit(Piece& p) {
    tev_scan s;
    std::memset(&s, 0, sizeof s);
    s.db = c_.db;
    s.any_town = c_.any_town ? 1 : 0;
    s.city_code = c_.city_code;
    s.state_code = c_.state_code;
    s.first = p.to;
    s.count = p.end - p.to;
    p.id = ++serial_;
    s.tag = p.id;
    int rc = tev_submit_scan(h_, &s);
    if (rc != TEV_OK) {
      p.failed = true;
      p.status = rc;
      return;
    }
    p.in_flight = true;
    ++flying_;
  }

  void add_piece() {
    Piece p;
    p.to = sent_;
    p.end = end_ - sent_ > TEV_SCAN_SLICE ? sent_ + TEV_SCAN_SLICE : end_;
    sent_ = p.end;
    pieces_.push_back(std::move(p));
    submit(pieces_.back());
  }

  // Hands on the pieces at the front that are done; false after a failure.
  bool flush() {
    while (!pieces_.empty() && !pieces_.front().in_flight) {
      Piece& p = pieces_.front();
      out_->matches.insert(out_->matches.end(), p.found.begin(), p.found.end());
      if (p.failed) {
        out_->next = p.to;
        out_->status = p.status;
        out_->error_code = p.error_code;
        stopped_ = true;
        pieces_.clear();
        return false;
      }
      out_->next = p.end;
      pieces_.pop_front();
    }
    return true;
  }

  void take(const tev_answer& a, int status, const tev_scan_result& r) {
    Piece* p = nullptr;
    for (Piece& q : pieces_)
      if (q.in_flight && q.id == a.tag) p = &q;
    if (p == nullptr) return;  // not reached: every answer has its piece
    p->in_flight = false;
    bool ok = status == TEV_OK || status == TEV_SERVICE_ERROR;
    // A reply that does not fit the piece counts as a broken connection.
    if (ok && (r.next < p->to || r.next > p->end || (status == TEV_OK && r.next == p->to))) {
      ok = false;
      status = TEV_TRANSPORT;
    }
    if (ok) {
      for (unsigned i = 0; i < r.found; ++i) {
        std::uint32_t n = r.records[i];
        if (n < p->to || n >= r.next || (!p->found.empty() && n <= p->found.back())) {
          status = TEV_TRANSPORT;
          break;
        }
        p->found.push_back(n);
      }
      if (status != TEV_TRANSPORT) p->to = r.next;
    }
    if (status != TEV_OK) {
      p->failed = true;
      p->status = status;
      p->error_code = a.error_code;
      return;
    }
    if (p->to < p->end) submit(*p);  // the reply was full: on from its end
  }

  tev_handle* h_;
  TownCriteria c_;
  std::uint32_t sent_;
  std::uint32_t end_;
  ScanMode* mode_;
  ScanStep* out_;
  std::deque<Piece> pieces_;
  std::size_t flying_ = 0;
  std::uint64_t serial_ = 0;
  bool stopped_ = false;
};

void per_record_scan(tev_handle* h, const TownCriteria& c, std::uint32_t first, std::uint32_t end,
                     ScanStep* out) {
  std::uint32_t sent = first;
  std::uint32_t got = first;
  int refused = TEV_OK;  // a call the library would not take, at `sent`
  tev_answer a;
  while (got < end) {
    while (refused == TEV_OK && sent < end && tev_pending(h) < records_in_flight) {
      tev_call call;
      std::memset(&call, 0, sizeof call);
      call.function = TEV_FN_GETRECORD;
      call.db = c.db;
      call.skip_mask = TEV_SKIP_ALL;
      call.number = sent;
      call.tag = sent;
      refused = tev_submit_part(h, &call, TEV_CODES_REPLY_BYTES);
      if (refused == TEV_OK) ++sent;
    }
    if (got == sent) {
      out->status = refused;
      break;
    }
    tev_receive(h, &a);
    if (a.status != TEV_OK) {
      out->status = a.status;
      out->error_code = a.error_code;
      break;
    }
    if (a.record.state_code == c.state_code && (c.any_town || a.record.city_code == c.city_code))
      out->matches.push_back(got);
    ++got;
  }
  out->next = got;
  drain(h);
}

}  // namespace

void scan_step(tev_handle* h, const TownCriteria& c, std::uint32_t first, std::uint32_t end, ScanMode* mode,
               ScanStep* out) {
  out->matches.clear();
  out->next = first;
  out->status = TEV_OK;
  out->error_code = 0;
  if (first >= end) return;
  if (*mode != ScanMode::per_record) {
    ServiceScan scan(h, c, first, end, mode, out);
    if (scan.run()) return;
  }
  per_record_scan(h, c, first, end, out);
}

TownEnd list_town(tev_handle* h, const TownCriteria& c, std::uint32_t count, TownSink& sink) {
  TownEnd result;
  ScanMode mode = ScanMode::unknown;
  ScanStep step;
  std::uint64_t entry = 0;  // the next record where the listing is entered
  auto enter_up_to = [&](std::uint64_t n) {
    for (; entry <= n; entry += 256)
      if (!sink.enter(static_cast<std::uint32_t>(entry))) return false;
    return true;
  };
  std::uint32_t at = 0;
  while (at < count) {
    std::uint32_t end = count - at > listing_step ? at + listing_step : count;
    scan_step(h, c, at, end, &mode, &step);
    // The full records of the matches, a window of them in flight; each
    // is handed on as it comes, in record order.
    std::size_t asked = 0, taken = 0;
    int failed = TEV_OK;
    while (taken < step.matches.size()) {
      while (failed == TEV_OK && asked < step.matches.size() && asked - taken < full_records_in_flight) {
        tev_call call;
        std::memset(&call, 0, sizeof call);
        call.function = TEV_FN_GETRECORD;
        call.db = c.db;
        call.number = step.matches[asked];
        failed = tev_submit(h, &call);
        if (failed == TEV_OK) ++asked;
      }
      std::uint32_t n = step.matches[taken];
      tev_answer a;
      if (taken < asked) {
        tev_receive(h, &a);
      } else {
        std::memset(&a, 0, sizeof a);
        a.status = failed;
      }
      ++taken;
      if (!enter_up_to(n)) {
        drain(h);
        result.stopped = true;
        return result;
      }
      if (a.status != TEV_OK) {
        drain(h);
        result.status = a.status;
        result.error_code = a.error_code;
        return result;
      }
      sink.match(n, a);
    }
    if (step.status != TEV_OK) {
      if (!enter_up_to(step.next)) {
        result.stopped = true;
        return result;
      }
      result.status = step.status;
      result.error_code = step.error_code;
      return result;
    }
    if (step.next > 0 && !enter_up_to(static_cast<std::uint64_t>(step.next) - 1)) {
      result.stopped = true;
      return result;
    }
    at = step.next;
  }
  return result;
}

}  // namespace tev::clients
