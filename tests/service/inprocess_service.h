// The engine of the test process behind a gate of its own, under a
// multiplex number of the test's runtime directory: every call served as
// TEVAPI serves it, or the scan functions (64, 65 and the listing 69, or
// only 69) answered as unknown, as an older service answers them. The
// engine is loaded by the test.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "tests/service/proc_fixture.h"

namespace proc_test {

// What the service answers of its scan functions.
enum class Scans { all, without_texts, none };

class InProcessService {
 public:
  // knows_scans: Scans::all, otherwise Scans::none.
  InProcessService(const std::string& runtime_dir, int number, bool knows_scans);
  InProcessService(const std::string& runtime_dir, int number, Scans knows);
  ~InProcessService();
  InProcessService(const InProcessService&) = delete;
  InProcessService& operator=(const InProcessService&) = delete;

  std::atomic<long> scans{0};    // scan calls served (64, 65)
  std::atomic<long> texts{0};    // listing calls served (69)
  std::atomic<long> refused{0};  // scan or listing calls answered as unknown
  std::atomic<long> getrecords{0};

 private:
  Scans knows_;
  std::string path_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// A synthetic set with user entries over some records, half of them of the
// busiest state, with texts of every length an entry takes.
DataSet random_scan_set(std::uint32_t seed, long records);

}  // namespace proc_test
