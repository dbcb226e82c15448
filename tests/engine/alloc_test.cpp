// A request allocates nothing: 10,000 mixed requests after loading, with
// the global operator new (and, outside AddressSanitizer, malloc) counting.
// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <new>

#include "service/context.h"
#include "tests/engine/fixture.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void note() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void* operator new(std::size_t n) {
  note();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  note();
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if !defined(__SANITIZE_ADDRESS__)
// The C allocator too, through glibc's own entry points.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t n) {
  note();
  return __libc_malloc(n);
}
void* calloc(std::size_t a, std::size_t b) {
  note();
  return __libc_calloc(a, b);
}
void* realloc(void* p, std::size_t n) {
  note();
  return __libc_realloc(p, n);
}
}
#endif

namespace engine_test {
namespace {

// In a fresh process every handle starts closed, so the first load closes
// nothing it did not open (a zero handle would be standard input).
TEST(Allocation, TenThousandMixedRequestsAllocateNothing) {
  EXPECT_EQ(tev::main_context.record_fd, -1);
  EXPECT_EQ(tev::main_context.dict_fd, -1);
  EXPECT_EQ(tev::main_context.call_index_fd, -1);
  EXPECT_EQ(tev::main_context.name_index_fd, -1);
  EXPECT_EQ(tev::canada_context.record_fd, -1);
  EXPECT_EQ(tev::canada_context.dict_fd, -1);
  tev::reset_engine();
  TempDir dir;
  DataSet s = tev::writer::synthetic_data_set(3000, 7);
  DataSet small = small_set();
  s.users = small.users;  // W1USR alone, K2ZZ over a record when present
  write_set(s, dir.path);
  ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
  ASSERT_EQ(tev::userdb_load(dir.path.c_str()), nullptr);

  // Requests made before counting starts.
  std::vector<Request> requests;
  for (std::size_t k = 0; k < s.main.size(); k += 7) {
    const Record& r = s.main[k];
    requests.push_back(findcall_req(r.call_sign, 0));
    requests.push_back(findname_req(r.surname.substr(0, 20), r.given_name, r.initial, 0));
    requests.push_back(getdictcode_req(3, r.city));
    requests.push_back(getdictcode_req(0, r.surname));
    requests.push_back(getziptext_req(r.postal_code));
  }
  for (const Record& r : s.canada) requests.push_back(findcall_req(r.call_sign, 0));
  for (const auto& x : s.xrefs) {
    requests.push_back(getxref_req(x.first));
    requests.push_back(getxrefrev_req(x.second));
  }
  for (int k = 0; k < 200; ++k) {
    requests.push_back(getrecord_req(static_cast<std::uint32_t>(k * 13), k % 2 ? 127 : 0, k % 3 == 0));
    requests.push_back(getnamerecord_req(static_cast<std::uint32_t>(k * 11), 0, k % 3 == 0));
    requests.push_back(request(k % 4, k % 2));
    requests.push_back(request(9 + k % 11));
  }
  requests.push_back(findcall_req("W1USR"));
  requests.push_back(findcall_req("1ABC"));
  requests.push_back(getxref_req("w1aw"));  // internal error 6
  requests.push_back(request(20));          // refused: no hook
  requests.push_back(request(22));
  requests.push_back(getdictcode_req(4, "NY"));
  requests.push_back(getdictcode_req(5, "NY"));

  std::vector<Reply> replies(10000);
  // The counter itself works:
  counting = true;
  void* volatile probe = ::operator new(24);
  ::operator delete(probe);
  counting = false;
  ASSERT_GT(allocations.load(), 0);
  allocations = 0;

  counting = true;
  for (std::size_t k = 0; k < replies.size(); ++k)
    tev::service_pass(requests[k % requests.size()].data(), replies[k].b.data());
  counting = false;
  EXPECT_EQ(allocations.load(), 0);

  long statuses[5] = {};
  for (const Reply& r : replies) ++statuses[r.status() < 5 ? r.status() : 4];
  EXPECT_GT(statuses[0], 5000);  // most requests found what they asked for
  EXPECT_GT(statuses[4], 0);     // and the internal error was served too
  tev::reset_engine();
}

}  // namespace
}  // namespace engine_test
