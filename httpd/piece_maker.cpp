/*
 * A fixed set of threads shares one queue guarded by mutex_: post() adds a job and wakes a thread,
 * and stop() empties the queue and joins the threads.
 */
#include "httpd/piece_maker.h"

namespace tev::httpd {

PieceMaker::PieceMaker(std::size_t threads) {
  if (threads == 0) threads = 1;
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

PieceMaker::~PieceMaker() { stop(); }

bool PieceMaker::post(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void PieceMaker::stop() {
  std::deque<Job> cut;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    cut.swap(jobs_);
  }
  wake_.notify_all();
  // Called without mutex_ held, so a job that posts again gets false instead of a deadlock.
  for (Job& job : cut) job(false);
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void PieceMaker::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // stop() empties the queue as it sets stopping_, so an empty queue here means the end.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(true);
  }
}

}  // namespace tev::httpd
