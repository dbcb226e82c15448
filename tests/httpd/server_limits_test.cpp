// The connection count and the default worker count fitted to the
// descriptor limit, for tables of limits.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "httpd/server.h"

namespace tev::httpd {
namespace {

TEST(ServerLimits, ConnectionsFitTheDescriptorLimit) {
  struct Case {
    unsigned asked, threads;
    unsigned long long nofile;
    unsigned fit;
  } cases[] = {
      {256, 4, RLIM_INFINITY, 256},  // no limit
      {256, 4, 20000, 256},          // room enough
      {256, 4, 128, 88},             // 128 less 6 per worker and 16
      {256, 1, 64, 42},
      {10, 4, 128, 10},              // fewer asked than fit
      {256, 4, 40, 1},               // hardly room for the server itself
      {256, 4, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fit_connections(c.asked, c.threads, c.nofile), c.fit) << c.asked << " " << c.threads << " " << c.nofile;
}

TEST(ServerLimits, DefaultWorkersFollowTheProcessorsWithinTheDescriptorLimit) {
  struct Case {
    unsigned processors;
    unsigned long long nofile;
    unsigned workers;
  } cases[] = {
      {15, RLIM_INFINITY, 15},  // one per processor
      {1, RLIM_INFINITY, 1},
      {64, RLIM_INFINITY, 16},  // at most 16
      {0, RLIM_INFINITY, 4},    // processors unknown
      {15, 1024, 15},           // the usual soft limit leaves room
      {15, 128, 2},             // the workers' descriptors within a quarter of it
      {4, 128, 2},
      {15, 64, 1},              // and never none
      {15, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(default_workers(c.processors, c.nofile), c.workers) << c.processors << " " << c.nofile;
}

}  // namespace
}  // namespace tev::httpd
