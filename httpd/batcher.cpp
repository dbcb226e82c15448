#include "httpd/batcher.h"

namespace tev::httpd {

Batcher::Batcher(SessionPool& pool) : pool_(pool) { thread_ = std::thread([this] { run(); }); }

Batcher::~Batcher() { stop(); }

void Batcher::submit(const std::string& call, Done done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) {
      queue_.push_back({call, std::move(done)});
      wake_.notify_one();
      return;
    }
  }
  CallAnswer gone;
  gone.status = TEV_NO_SERVICE;
  done(gone);
}

void Batcher::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Batcher::run() {
  Lease session(pool_);
  std::vector<Item> arrived;
  std::deque<Item> in_flight;
  CallAnswer answer;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (in_flight.empty() && arrived.empty()) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, nothing left
      }
      for (Item& it : queue_) arrived.push_back(std::move(it));
      queue_.clear();
    }
    for (Item& it : arrived) {
      int rc = session->submit_findcall(it.call.c_str());
      if (rc == TEV_OK) {
        in_flight.push_back(std::move(it));
      } else {
        CallAnswer refused;
        refused.status = rc;
        it.done(refused);
      }
    }
    arrived.clear();
    if (!in_flight.empty()) {
      session->receive_findcall(&answer);
      Item& it = in_flight.front();
      if (answer.status == TEV_TRANSPORT && !it.retried) {
        it.retried = true;
        arrived.push_back(std::move(it));
      } else {
        it.done(answer);
      }
      in_flight.pop_front();
    }
  }
}

}  // namespace tev::httpd
