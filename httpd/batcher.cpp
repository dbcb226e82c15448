#include "httpd/batcher.h"

#include <algorithm>

namespace tev::httpd {

Batcher::Batcher(Session& session, std::chrono::milliseconds limit) : session_(session), limit_(limit) {}

void Batcher::submit(const std::string& call, Done done) {
  if (finished_) {
    CallAnswer gone;
    gone.status = TEV_NO_SERVICE;
    done(gone);
    return;
  }
  queued_.push_back({call, std::move(done)});
}

void Batcher::send() {
  if (queued_.empty()) return;
  if (waiting_.empty()) oldest_ = Clock::now();
  while (!queued_.empty()) {
    Item it = std::move(queued_.front());
    queued_.pop_front();
    int rc = session_.submit_findcall(it.call.c_str());
    if (rc == TEV_OK) {
      waiting_.push_back(std::move(it));
    } else {
      CallAnswer refused;
      refused.status = rc;
      it.done(refused);
    }
  }
  session_.flush_findcalls();
}

void Batcher::take(std::size_t n) {
  CallAnswer answer;
  for (std::size_t i = 0; i < n && !waiting_.empty(); ++i) {
    session_.receive_findcall(&answer);
    Item it = std::move(waiting_.front());
    waiting_.pop_front();
    oldest_ = Clock::now();
    if (answer.status == TEV_TRANSPORT && !it.retried) {
      it.retried = true;
      queued_.push_back(std::move(it));
    } else {
      it.done(answer);
    }
  }
}

void Batcher::pump() {
  // Twice at most: the calls a lost connection sends back go out again
  // on the connection made again.
  for (int round = 0; round < 2; ++round) {
    send();
    if (waiting_.empty()) return;
    std::size_t ready = session_.ready_findcalls();
    // Nothing within the limit: wait for the oldest, which the session's
    // own time limit ends.
    if (ready == 0 && Clock::now() - oldest_ >= limit_) ready = 1;
    take(ready);
    if (queued_.empty()) return;
  }
}

int Batcher::wait_ms() const {
  if (!queued_.empty()) return 0;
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
