/*
 * Answers the client library's calls from memory, in place of a running service. A FakeGate queues
 * what is sent and works out each answer only when the reply is fetched, first in, first out, from
 * the one FakeService that all gates share. A test calls use_fake, then sets the fields of fake(),
 * makes its calls and reads back what was seen. In a reply block, byte 0 is the status, byte 1 the
 * error and the data start at byte 4.
 */
#include "tests/clients/fake_gate.h"

#include "clients/libtev/handle.h"

namespace clients_test {

namespace {

FakeService g_fake;

// The top byte is cast before its shift, because a value from 128 up would not fit a signed int
// once shifted by 24.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

class FakeGate : public tev::platform::GateClient {
 public:
  explicit FakeGate(int id) : id_(id) {}
  bool install_check() override { return g_fake.present; }
  // Copies the request and the caller's reply block, so both may change before the answer is
  // fetched and several calls can be in flight.
  void send_call(std::uint8_t, const std::uint8_t* request, int lq, const std::uint8_t* reply,
                 int lr) override {
    Pending p;
    p.request.assign(request, request + lq);
    p.reply.assign(reply, reply + lr);
    pending_.push_back(p);
  }
  bool flush() override { return true; }
  bool wait_closed(int) override { return true; }
  // Needs a call still queued, as it takes the front without a check.
  bool receive_reply(std::uint8_t* reply, int lr) override {
    Pending p = pending_.front();
    pending_.pop_front();
    g_fake.seen.push_back({id_, p.request});
    // The call has already been added to seen, so with lose_after at 2 the first two calls are
    // answered and the third is recorded but fails.
    if (g_fake.lose_after >= 0 && static_cast<int>(g_fake.seen.size()) > g_fake.lose_after)
      return false;
    // The answer is built over the caller's own bytes in a full 164-byte block, so serve can fill
    // the whole block while only lr bytes go back.
    std::vector<std::uint8_t> r(164, 0);
    std::memcpy(r.data(), p.reply.data(), p.reply.size());
    serve(p.request, r.data());
    std::memcpy(reply, r.data(), static_cast<std::size_t>(lr));
    return true;
  }

 private:
  struct Pending {
    std::vector<std::uint8_t> request, reply;
  };
  static void serve(std::vector<std::uint8_t> q, std::uint8_t* r) {
    // Fields past the end of a short request, such as the four bytes of a getcount, then read as
    // zero.
    q.resize(64, 0);
    r[0] = 0;
    switch (q[0]) {
      case 2:
        r[4] = static_cast<std::uint8_t>(g_fake.count);
        r[5] = static_cast<std::uint8_t>(g_fake.count >> 8);
        r[6] = static_cast<std::uint8_t>(g_fake.count >> 16);
        r[7] = static_cast<std::uint8_t>(g_fake.count >> 24);
        if (q[3] == 1 && !g_fake.canada) r[0] = 1;
        break;
      case 5: {
        std::uint32_t n = le32(&q[6]);
        if (n >= g_fake.count) {
          r[0] = 1;
          break;
        }
        if (g_fake.unreadable && g_fake.unreadable(n)) {
          r[0] = 4;
          r[1] = 16;
          break;
        }
        std::memset(r + 4, 0, 160);
        if (g_fake.record) g_fake.record(n, static_cast<std::uint16_t>(q[4] | q[5] << 8), r);
        break;
      }
      case 8: {
        std::string text(reinterpret_cast<const char*>(&q[6]));
        std::int32_t code = text == "TOWN" ? 7 : text == "ST" ? 9 : -1;
        std::memcpy(r + 4, &code, 4);
        r[0] = code < 0 ? 1 : 0;
        // Forces the status only; the code worked out above stays in the reply.
        if (g_fake.dict_status >= 0) r[0] = static_cast<std::uint8_t>(g_fake.dict_status);
        break;
      }
      case 64:
      case 65:
        if (!g_fake.scans) {
          r[0] = 3;
          break;
        }
        scan(q, r);
        if (g_fake.bend_scan) g_fake.bend_scan(r);
        break;
      case 69:
        if (!g_fake.texts) {
          r[0] = 3;
          break;
        }
        texts(q, r);
        if (g_fake.bend_texts) g_fake.bend_texts(r);
        break;
      default:
        r[0] = 3;
    }
  }
  // As the service: records first .. first + count - 1, at most 4096 of
  // them and as many matches as the reply holds.
  static void scan(const std::vector<std::uint8_t>& q, std::uint8_t* r) {
    std::uint32_t first = le32(&q[8]), count = le32(&q[12]), state = le32(&q[16]), city = le32(&q[20]);
    // The 12 bytes before the numbers are taken off first: a reply size of 164 leaves room for
    // (164 - 12) / 4 = 38.
    std::uint32_t room = (static_cast<std::uint32_t>(q[4] | q[5] << 8) - 12) / 4;
    std::memset(r + 4, 0, 160);
    std::memcpy(r + 4, &first, 4);
    // Comparing count with what is left after first avoids the overflow that first + count could
    // have.
    if (count == 0 || first >= g_fake.count || count > g_fake.count - first) {
      r[0] = 2;
      return;
    }
    std::uint32_t end = first + (count < 4096 ? count : 4096), n = first, found = 0;
    while (n < end) {
      // Stored before the read, so that a failing record is reported under its own number.
      std::memcpy(r + 4, &n, 4);
      if (g_fake.unreadable && g_fake.unreadable(n)) {
        r[0] = 4;
        r[1] = 16;
        return;
      }
      std::uint8_t rec[164] = {};
      if (g_fake.record) g_fake.record(n, 127, rec);
      bool match = le32(rec + 28) == state && (q[0] == 65 || le32(rec + 24) == city);
      ++n;
      if (!match) continue;
      std::uint32_t at = n - 1;
      std::memcpy(r + 12 + 4 * found, &at, 4);
      ++found;
      r[8] = static_cast<std::uint8_t>(found);
      // n is already past the match just stored, so a caller that goes on from it neither repeats
      // nor misses a record.
      if (found == room) break;
    }
    std::memcpy(r + 4, &n, 4);
  }
  // As the service: the listing texts of the matches, as many entries as
  // the reply holds.
  static void texts(const std::vector<std::uint8_t>& q, std::uint8_t* r) {
    std::uint32_t first = le32(&q[8]), count = le32(&q[12]), state = le32(&q[16]), city = le32(&q[20]);
    const bool any = (q[6] & 1) != 0;
    const int room = (q[4] | q[5] << 8) - 12;
    std::memset(r + 4, 0, 160);
    std::memcpy(r + 4, &first, 4);
    // The longest entry takes 4 bytes of number, 86 of text and 7 zeros, 97 in all; with less room
    // a match might not fit and the listing could not advance.
    if (count == 0 || first >= g_fake.count || count > g_fake.count - first || room < 97) {
      r[0] = 2;
      return;
    }
    const int fields[][2] = {{36, 7}, {43, 2}, {45, 21}, {66, 12}, {78, 2}, {80, 36}, {140, 6}};
    std::uint32_t end = first + (count < 4096 ? count : 4096), n = first;
    int used = 0, entries = 0;
    for (; n < end; ++n) {
      std::memcpy(r + 4, &n, 4);
      if (g_fake.unreadable && g_fake.unreadable(n)) {
        r[0] = 4;
        r[1] = 16;
        return;
      }
      std::uint8_t rec[164] = {};
      if (g_fake.record) g_fake.record(n, 127, rec);
      if (le32(rec + 28) != state || (!any && le32(rec + 24) != city)) continue;
      std::uint8_t full[164] = {};
      if (g_fake.record) g_fake.record(n, 0, full);
      std::vector<std::uint8_t> e(4);
      std::memcpy(e.data(), &n, 4);
      for (const auto& f : fields) {
        for (int k = 0; k < f[1] && full[4 + f[0] + k] != 0; ++k) e.push_back(full[4 + f[0] + k]);
        e.push_back(0);
      }
      // Leaves the loop with n still at the entry that did not fit, so the next call begins with
      // it.
      if (used + static_cast<int>(e.size()) > room) break;
      std::memcpy(r + 12 + used, e.data(), e.size());
      used += static_cast<int>(e.size());
      ++entries;
      r[8] = static_cast<std::uint8_t>(entries);
      r[10] = static_cast<std::uint8_t>(used);
    }
    std::memcpy(r + 4, &n, 4);
  }
  int id_;
  std::deque<Pending> pending_;
};

}  // namespace

FakeService& fake() { return g_fake; }

std::unique_ptr<tev::platform::GateClient> open_fake(int multiplex_id, std::string*) {
  g_fake.opened_under.push_back(multiplex_id);
  return std::make_unique<FakeGate>(multiplex_id);
}

void use_fake() {
  // Replaces the whole state, so settings, callbacks and recorded calls made before this are gone;
  // tests set their fields after it.
  g_fake = FakeService();
  tev::lib::set_gate_opener(open_fake);
}

void use_socket() { tev::lib::set_gate_opener(nullptr); }

}  // namespace clients_test
