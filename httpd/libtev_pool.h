// Sessions over libtev: a fixed number of handles to the service under one
// multiplex number, lent out one request at a time. A handle connects on
// its first call and again after the service was gone, so the pool outlives
// restarts of TEVAPI.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "httpd/session.h"

namespace tev::httpd {

class LibtevPool : public SessionPool {
 public:
  // size handles (at least 1) for the service under number (0: libtev's
  // default), each waiting at most time_limit_ms for an answer (0: libtev's
  // default). Throws std::bad_alloc when a handle cannot be made.
  LibtevPool(int number, std::size_t size, int time_limit_ms = 0);
  ~LibtevPool() override;

  Session* acquire() override;
  void release(Session* session) override;

 private:
  std::vector<std::unique_ptr<Session>> all_;
  std::vector<Session*> free_;
  std::mutex mutex_;
  std::condition_variable available_;
};

}  // namespace tev::httpd
