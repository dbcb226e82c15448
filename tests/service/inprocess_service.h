// The engine of the test process behind a gate of its own, under a
// multiplex number of the test's runtime directory: every call served as
// TEVAPI serves it, or the scan functions answered as unknown, as an older
// service answers them. The engine is loaded by the test.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "tests/service/proc_fixture.h"

namespace proc_test {

class InProcessService {
 public:
  InProcessService(const std::string& runtime_dir, int number, bool knows_scans);
  ~InProcessService();
  InProcessService(const InProcessService&) = delete;
  InProcessService& operator=(const InProcessService&) = delete;

  std::atomic<long> scans{0};    // scan calls served
  std::atomic<long> refused{0};  // scan calls answered as unknown
  std::atomic<long> getrecords{0};

 private:
  bool knows_scans_;
  std::string path_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// A synthetic set with user entries over some records, half of them of the
// busiest state, with texts of every length an entry takes.
DataSet random_scan_set(std::uint32_t seed, long records);

}  // namespace proc_test
