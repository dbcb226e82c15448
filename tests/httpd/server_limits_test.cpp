// The connection count fitted to the descriptor limit, for a table of
// limits.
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

}  // namespace
}  // namespace tev::httpd
