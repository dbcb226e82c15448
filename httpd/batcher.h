// HamDB look-ups of many requests over one connection: requests queue
// their call sign, and one thread keeps them all in flight on a session of
// its own, taking in new ones after each answer, so the service works
// through a steady stream of calls instead of one round trip per request.
// The answer goes back to its request as it came; the request's own worker
// writes the reply. A call whose connection was found lost (a service
// restarted since) is submitted once more, on the connection made again.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "httpd/response.h"
#include "httpd/session.h"

namespace tev::httpd {

class Batcher {
 public:
  using Done = std::function<void(const CallAnswer&)>;

  // Takes one session of the pool for as long as it runs.
  explicit Batcher(SessionPool& pool);
  ~Batcher();
  Batcher(const Batcher&) = delete;
  Batcher& operator=(const Batcher&) = delete;

  // done is called once, on the batcher's thread (or on the caller's when
  // stopped: TEV_NO_SERVICE), with the answer of findcall.
  void submit(const std::string& call, Done done);
  // Answers everything queued or in flight and ends the thread.
  void stop();

 private:
  struct Item {
    std::string call;
    Done done;
    bool retried = false;  // submitted again after its connection was lost
  };
  void run();

  SessionPool& pool_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Item> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tev::httpd
