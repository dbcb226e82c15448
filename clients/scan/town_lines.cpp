// The town listing with the service's texts (function 69): the range cut
// into pieces, several of them asked at once; each reply is handed on as it
// comes when its piece is the first not yet done, so the lines leave in
// record order. A piece whose reply was full is asked again from the
// reply's next.
//
// The pieces follow the matches' density: a piece is about as long as the
// records one full reply covered (where matches are dense, many short
// pieces in flight keep the service busy), and grows to a slice where a
// piece came back done. The calls in flight together look at no more than
// two slices of records (and each makes at most the texts of one reply),
// so a call of another client waits behind no more than that.
#include <cstring>
#include <deque>

#include "clients/result_record.h"
#include "clients/scan/town_scan.h"

namespace tev::clients {

namespace {

constexpr std::uint32_t records_in_flight = 2 * TEV_SCAN_SLICE;
constexpr std::uint32_t shortest_piece = 64;
constexpr std::size_t most_in_flight = records_in_flight / shortest_piece;

void drain(tev_handle* h) {
  tev_answer a;
  while (tev_pending(h) > 0) tev_receive(h, &a);
}

// Copies the field at offset, up to its zero, at most width bytes.
void copy_field(const std::uint8_t* raw, int offset, int width, char* out) {
  int n = 0;
  while (n < width && raw[offset + n] != 0) {
    out[n] = static_cast<char>(raw[offset + n]);
    ++n;
  }
  out[n] = '\0';
}

struct LinePiece {
  std::uint64_t id = 0;
  std::uint32_t to = 0;   // the records to .. end - 1 are still to be looked at
  std::uint32_t end = 0;
  std::uint32_t asked = 0;  // records of its call in flight
  bool in_flight = false;
  bool failed = false;
  int status = TEV_OK;
  int error_code = 0;
  std::size_t handed = 0;  // lines handed to the sink
  std::vector<TownLine> lines;
};

class LineScan {
 public:
  LineScan(tev_handle* h, const TownCriteria& c, std::uint32_t count, TownLineSink& sink)
      : h_(h), c_(c), count_(count), sink_(sink) {}

  // false when the service does not answer function 69 (nothing listed).
  bool run(TownEnd* result) {
    result_ = result;
    for (;;) {
      std::size_t depth = known_ ? most_in_flight : 1;
      while (!stopped_ && sent_ < count_ && flying_ < depth && looking_ + piece_ <= records_in_flight) add_piece();
      if (!flush()) break;
      if (pieces_.empty() && sent_ >= count_) break;
      if (flying_ == 0) break;  // not reached: a piece not done is in flight
      tev_answer a;
      tev_receive(h_, &a);
      --flying_;
      tev_scantexts_result r;
      int status = tev_scantexts_answer(&a, &r);
      if (!known_) {
        if (status == TEV_UNKNOWN_FUNCTION) {
          drain(h_);
          return false;
        }
        known_ = status != TEV_TRANSPORT && status != TEV_NO_SERVICE;
      }
      take(a, status, r);
    }
    drain(h_);
    return true;
  }

 private:
  bool enter_up_to(std::uint64_t n) {
    for (; entry_ <= n; entry_ += 256)
      if (!sink_.enter(static_cast<std::uint32_t>(entry_))) return false;
    return true;
  }

  void submit(LinePiece& p) {
    tev_scan s;
    std::memset(&s, 0, sizeof s);
    s.db = c_.db;
    s.any_town = c_.any_town ? 1 : 0;
    s.city_code = c_.city_code;
    s.state_code = c_.state_code;
    s.first = p.to;
    s.count = p.end - p.to;
    p.asked = s.count;
    p.id = ++serial_;
    s.tag = p.id;
    int rc = tev_submit_scan_texts(h_, &s);
    if (rc != TEV_OK) {
      p.failed = true;
      p.status = rc;
      return;
    }
    p.in_flight = true;
    ++flying_;
    looking_ += p.asked;
  }

  void add_piece() {
    LinePiece p;
    p.to = sent_;
    p.end = count_ - sent_ > piece_ ? sent_ + piece_ : count_;
    sent_ = p.end;
    pieces_.push_back(std::move(p));
    submit(pieces_.back());
  }

  // Hands on the lines of the first pieces and ends those that are done;
  // false once the listing ends (a failure, or the sink stopped it).
  bool flush() {
    while (!pieces_.empty()) {
      LinePiece& p = pieces_.front();
      for (; p.handed < p.lines.size(); ++p.handed) {
        const TownLine& l = p.lines[p.handed];
        if (!enter_up_to(l.record)) return stop();
        sink_.line(l);
      }
      if (p.in_flight) return true;
      if (p.failed) {
        if (!enter_up_to(p.to)) return stop();
        result_->status = p.status;
        result_->error_code = p.error_code;
        stopped_ = true;
        pieces_.clear();
        return false;
      }
      if (!enter_up_to(static_cast<std::uint64_t>(p.end) - 1)) return stop();
      pieces_.pop_front();
    }
    return true;
  }

  bool stop() {
    result_->stopped = true;
    stopped_ = true;
    pieces_.clear();
    return false;
  }

  void take(const tev_answer& a, int status, const tev_scantexts_result& r) {
    LinePiece* p = nullptr;
    for (LinePiece& q : pieces_)
      if (q.in_flight && q.id == a.tag) p = &q;
    if (p == nullptr) return;  // not reached: every answer has its piece
    p->in_flight = false;
    looking_ -= p->asked;
    const std::uint32_t from = p->to;
    bool ok = status == TEV_OK || status == TEV_SERVICE_ERROR;
    // A reply that does not fit the piece counts as a broken connection.
    if (ok && (r.next < p->to || r.next > p->end || (status == TEV_OK && r.next == p->to))) ok = false;
    std::uint32_t last = p->to;
    for (unsigned i = 0; ok && i < r.found; ++i) {
      std::uint32_t n = r.entries[i].record;
      ok = n >= last && n < r.next && (i == 0 || n > last);
      last = n;
    }
    if (!ok && (status == TEV_OK || status == TEV_SERVICE_ERROR)) status = TEV_TRANSPORT;
    if (ok) {
      p->lines.insert(p->lines.end(), r.entries, r.entries + r.found);
      p->to = r.next;
      // The next pieces: as long as what this reply covered when it was
      // full, longer when it finished its piece.
      if (r.next < p->end)
        piece_ = r.next - from > shortest_piece ? r.next - from : shortest_piece;
      else if (piece_ < TEV_SCAN_SLICE)
        piece_ = 2 * piece_ < TEV_SCAN_SLICE ? 2 * piece_ : TEV_SCAN_SLICE;
    }
    if (status != TEV_OK) {
      p->failed = true;
      p->status = status;
      p->error_code = status == TEV_SERVICE_ERROR ? a.error_code : 0;
      return;
    }
    if (p->to < p->end) submit(*p);  // the reply was full: on from its end
  }

  tev_handle* h_;
  TownCriteria c_;
  std::uint32_t count_;
  TownLineSink& sink_;
  TownEnd* result_ = nullptr;
  std::deque<LinePiece> pieces_;
  std::uint32_t sent_ = 0;
  std::uint32_t piece_ = TEV_SCAN_SLICE;  // records of the next piece
  std::uint32_t looking_ = 0;             // records of the calls in flight
  std::size_t flying_ = 0;
  std::uint64_t serial_ = 0;
  std::uint64_t entry_ = 0;  // the next record where the listing is entered
  bool known_ = false;       // the service answers function 69
  bool stopped_ = false;
};

// The full records of list_town as lines.
class FullRecordLines : public TownSink {
 public:
  explicit FullRecordLines(TownLineSink& sink) : sink_(sink) {}
  bool enter(std::uint32_t n) override { return sink_.enter(n); }
  void match(std::uint32_t n, const tev_answer& full) override {
    TownLine l;
    line_of_record(full.record.raw, n, &l);
    sink_.line(l);
  }

 private:
  TownLineSink& sink_;
};

}  // namespace

void line_of_record(const std::uint8_t* raw, std::uint32_t n, TownLine* line) {
  line->record = n;
  copy_field(raw, reply_call_sign, 7, line->call_sign);
  copy_field(raw, reply_licence_class, 2, line->licence_class);
  copy_field(raw, reply_surname, 21, line->surname);
  copy_field(raw, reply_given_name, 12, line->given_name);
  copy_field(raw, reply_initial, 2, line->initial);
  copy_field(raw, reply_street, 36, line->street);
  copy_field(raw, reply_postal_code, 6, line->postal_code);
}

TownEnd list_town_lines(tev_handle* h, const TownCriteria& c, std::uint32_t count, TownLineSink& sink) {
  TownEnd result;
  if (count == 0) return result;
  LineScan scan(h, c, count, sink);
  if (scan.run(&result)) return result;
  FullRecordLines full(sink);
  return list_town(h, c, count, full);
}

}  // namespace tev::clients
