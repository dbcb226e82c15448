// Threads that make the pieces of streamed answers whose pieces take
// service calls (the town listing), so that the workers' event loops only
// copy bytes and a slow piece of one answer never holds back the other
// connections of its worker. Jobs run in the order posted, each once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tev::httpd {

class PieceMaker {
 public:
  // A job is called with true to make its piece, or with false when the
  // maker stops before it ran (it then only reports that it is cut).
  using Job = std::function<void(bool run)>;

  explicit PieceMaker(std::size_t threads);
  ~PieceMaker();
  PieceMaker(const PieceMaker&) = delete;
  PieceMaker& operator=(const PieceMaker&) = delete;

  // false once stopping: the job is not taken.
  bool post(Job job);
  // Lets the running jobs end, calls the waiting ones with false and
  // ends the threads.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tev::httpd
