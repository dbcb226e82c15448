#include "httpd/batcher.h"

#include <algorithm>

namespace tev::httpd {

Batcher::Batcher(Session& session, std::chrono::milliseconds limit) : session_(session), limit_(limit) {}

void Batcher::submit(const std::string& call, Wants wants, LookedUp done) {
  if (finished_) {
    LookupAnswer gone;
    gone.found.status = TEV_NO_SERVICE;
    done(gone);
    return;
  }
  auto it = std::make_shared<Item>();
  it->call = call;
  it->wants = wants;
  it->done = std::move(done);
  queued_.push_back(std::move(it));
  ++open_;
}

void Batcher::submit(const std::string& call, Done done) {
  submit(call, Wants{}, [done = std::move(done)](const LookupAnswer& a) { done(a.found); });
}

void Batcher::complete(Item& it) {
  --open_;
  LookedUp done = std::move(it.done);
  done(it.got);
}

// A call of the item submitted with status submitted: on the wire, or
// answered at once with that status.
void Batcher::put(const ItemPtr& it, Kind kind, int submitted) {
  if (submitted == TEV_OK) {
    if (waiting_.empty()) oldest_ = Clock::now();
    waiting_.push_back({it, kind, it->round});
    ++it->left;
    unsent_ = true;
    return;
  }
  CallAnswer refused;
  refused.status = submitted;
  answer(*it, kind, refused);
}

void Batcher::send() {
  while (!queued_.empty()) {
    ItemPtr it = std::move(queued_.front());
    queued_.pop_front();
    ++it->round;
    it->left = 0;
    it->got = LookupAnswer{};
    put(it, Kind::findcall, session_.submit_findcall(it->call.c_str()));
    if (it->left == 0) complete(*it);  // refused
  }
  if (unsent_) session_.flush_findcalls();
  unsent_ = false;
}

// The calls for what the look-up wants besides its record.
void Batcher::follow(const ItemPtr& it) {
  const tev_record& r = it->got.found.record;
  if (it->wants.position && !r.canada && r.postal_code[0] != 0)
    put(it, Kind::position, session_.submit_zip_position(r.postal_code));
  if (it->wants.xref) put(it, Kind::xref, session_.submit_xref(r.canada ? TEV_DB_CANADA : TEV_DB_MAIN, r.call_sign));
}

void Batcher::answer(Item& it, Kind kind, const CallAnswer& a) {
  auto fail = [&] {
    if (it.got.failed != TEV_OK) return;
    it.got.failed = a.status;
    it.got.failed_code = a.error_code;
  };
  switch (kind) {
    case Kind::findcall:
      it.got.found = a;
      break;
    case Kind::position:
      if (a.status == TEV_OK) it.got.extras.zip_position = callbook::Position{a.lat, a.lon};
      else if (a.status != TEV_NOT_FOUND && a.status != TEV_REFUSED && a.status != TEV_UNKNOWN_FUNCTION &&
               a.status != TEV_BAD_ARGUMENT)
        fail();
      break;
    case Kind::xref:
      if (a.status == TEV_OK) it.got.extras.xref = std::string(a.linked);
      else if (a.status != TEV_NOT_FOUND) fail();
      break;
  }
}

void Batcher::take(std::size_t n) {
  CallAnswer a;
  for (std::size_t i = 0; i < n && !waiting_.empty(); ++i) {
    session_.receive_findcall(&a);
    Slot s = std::move(waiting_.front());
    waiting_.pop_front();
    oldest_ = Clock::now();
    Item& it = *s.item;
    // The answer of a call sent before its look-up was sent again.
    if (s.round != it.round) continue;
    --it.left;
    if (a.status == TEV_TRANSPORT && !it.retried) {
      // Sent again from the findcall on; what is still on the wire of
      // this round is passed over when it comes.
      it.retried = true;
      ++it.round;
      queued_.push_back(std::move(s.item));
      continue;
    }
    answer(it, s.kind, a);
    if (s.kind == Kind::findcall && a.status == TEV_OK) follow(s.item);
    if (it.left == 0) complete(it);
  }
}

void Batcher::pump() {
  // Twice at most: the calls a lost connection sends back go out again
  // on the connection made again, and the calls that follow the records
  // found go out at once.
  for (int round = 0; round < 2; ++round) {
    send();
    if (waiting_.empty()) return;
    std::size_t ready = session_.ready_findcalls();
    // Nothing within the limit: wait for the oldest, which the session's
    // own time limit ends.
    if (ready == 0 && Clock::now() - oldest_ >= limit_) ready = 1;
    take(ready);
    if (queued_.empty() && !unsent_) return;
  }
  send();
}

int Batcher::wait_ms() const {
  if (!queued_.empty() || unsent_) return 0;
  if (waiting_.empty()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(oldest_ + limit_ - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 1000000));
}

void Batcher::finish() {
  while (!queued_.empty() || !waiting_.empty()) {
    send();
    take(waiting_.size());
  }
  finished_ = true;
}

}  // namespace tev::httpd
