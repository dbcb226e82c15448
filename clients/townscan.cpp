// TOWNSCAN: codes of the town and state from the dictionaries, then every
// record of the data base read with no texts made (skip mask 127), and read
// again with all texts for each record whose codes match.
#include "clients/townscan.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clients/result_record.h"
#include "clients/svc_binding.h"

namespace tev::clients {

namespace {

constexpr int fn_getcount = 2;
constexpr int fn_getrecord = 5;
constexpr int fn_getdictcode = 8;
constexpr int esc_key = 27;

static_assert(reply_state_code + 4 <= townscan_scan_reply);

void usage(std::FILE* out) {
  std::fputs("usage: TOWNSCAN [/v] city state\n", out);
  std::fputs("  use * for city to match any city\n", out);
  std::fputs("  /v to select Canada database\n", out);
  std::fputs("  If city name contains spaces, enclose the name in quotes.  Example\n", out);
  std::fputs("      TOWNSCAN \"NEW YORK\" NY\n", out);
}

enum class Lookup { found, absent, failed };

// Code of a text in a dictionary; failed after its message was written.
Lookup dict_code(int dict, const char* text, std::int32_t* code, std::FILE* out) {
  std::uint8_t request[42];
  std::uint8_t reply[8];
  std::memset(request, 0, sizeof request);
  std::memset(reply, 0, sizeof reply);
  put_le16(request + 4, static_cast<std::uint32_t>(dict));
  std::strncpy(reinterpret_cast<char*>(request + 6), text, 35);
  int status = svc_call(fn_getdictcode, request, sizeof request, reply, sizeof reply);
  if (status == 0) {
    *code = static_cast<std::int32_t>(le32(reply + 4));
    return Lookup::found;
  }
  if (status == 1) return Lookup::absent;
  std::fprintf(out, "Unexpected error %d in getdictcode\n", status);
  return Lookup::failed;
}

// What the scan pass needs of a record.
struct ScanResult {
  int status = 0;
  std::uint32_t city_code = 0;
  std::uint32_t state_code = 0;
};

// A queue of fixed capacity, allocated once: one push and one pop per record
// scanned.
template <typename T>
class Ring {
 public:
  explicit Ring(std::size_t capacity) : items_(capacity) {}
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void push_back(const T& v) {
    std::size_t at = head_ + size_;
    if (at >= items_.size()) at -= items_.size();
    items_[at] = v;
    ++size_;
  }
  T pop_front() {
    T v = items_[head_];
    if (++head_ == items_.size()) head_ = 0;
    --size_;
    return v;
  }

 private:
  std::vector<T> items_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// The reply block of a call as the caller holds it before the call: zeros.
constexpr std::uint8_t zero_reply[164] = {};

// The calls in flight, answered in the order sent.
class Scanner {
 public:
  // At most the window of scan calls and one full call are in flight, and
  // at most the window of scan results wait; the rings have room to spare.
  explicit Scanner(std::uint32_t count)
      : count_(count), in_flight_(2 * townscan_window + 2), ready_(2 * townscan_window + 2) {}

  // The scan result of the next record, in record order.
  ScanResult next() {
    while (ready_.empty()) {
      // Refilled in batches, so that one write carries many frames.
      if (in_flight_.size() <= static_cast<std::size_t>(townscan_window / 2)) {
        while (in_flight_.size() < static_cast<std::size_t>(townscan_window) && next_send_ < count_)
          send(false, next_send_++);
      }
      receive_one(nullptr);
    }
    return ready_.pop_front();
  }

  // The whole record n with every text; status returned.
  int full(std::uint32_t n, std::uint8_t* reply) {
    send(true, n);
    int status = 0;
    while (!receive_one(reply, &status)) {
    }
    return status;
  }

 private:
  void send(bool full, std::uint32_t n) {
    std::uint8_t request[10];
    std::memset(request, 0, sizeof request);
    put_le16(request + 4, full ? 0 : 127);
    put_le32(request + 6, n);
    svc_send(fn_getrecord, request, sizeof request, zero_reply,
             full ? static_cast<int>(sizeof zero_reply) : townscan_scan_reply);
    in_flight_.push_back(full);
  }

  // Takes the oldest reply: a scan result goes to ready_, a full one into
  // full_reply (returns true then).
  bool receive_one(std::uint8_t* full_reply, int* full_status = nullptr) {
    bool full = in_flight_.pop_front();
    if (full) {
      std::uint8_t reply[164];
      std::memset(reply, 0, sizeof reply);
      int status = svc_receive(reply, static_cast<int>(sizeof reply));
      std::memcpy(full_reply, reply, sizeof reply);
      *full_status = status;
      return true;
    }
    std::uint8_t reply[townscan_scan_reply];
    std::memset(reply, 0, sizeof reply);
    int status = svc_receive(reply, townscan_scan_reply);
    ready_.push_back({status, le32(reply + reply_city_code), le32(reply + reply_state_code)});
    return false;
  }

  std::uint32_t count_;
  std::uint32_t next_send_ = 0;
  Ring<bool> in_flight_;
  Ring<ScanResult> ready_;
};

void print_match(const std::uint8_t* r, bool canada, std::FILE* out) {
  std::string call = field_text(r, reply_call_sign, 7);
  std::string surname = field_text(r, reply_surname, 21);
  std::string given = field_text(r, reply_given_name, 12);
  std::string initial = field_text(r, reply_initial, 2);
  std::string street = field_text(r, reply_street, 36);
  std::string postal = field_text(r, reply_postal_code, 6);
  if (canada) {
    std::fprintf(out, "%s %-20.20s %-11.11s %s %-29.29s %s\n", call.c_str(), surname.c_str(),
                 given.c_str(), initial.c_str(), street.c_str(), postal.c_str());
  } else {
    std::string cls = field_text(r, reply_licence_class, 2);
    std::fprintf(out, "%s %s %-20.20s %-11.11s %s %-29.29s %s\n", call.c_str(), cls.c_str(),
                 surname.c_str(), given.c_str(), initial.c_str(), street.c_str(),
                 postal.c_str());
  }
}

}  // namespace

int townscan_run(int argc, const char* const* argv, std::FILE* out, platform::KeyPoll* keys) {
  if (argc < 3) {
    usage(out);
    return 1;
  }
  if (svc_present() != 0) {
    std::fputs("*** TEVAPI not loaded\n", out);
    return 1;
  }
  bool canada = false;
  const char* town = argv[1];
  const char* state = argv[2];
  if (strcasecmp(argv[1], "/v") == 0) {
    if (argc < 4) {
      usage(out);
      return 1;
    }
    if (svc_select(1) != 0) {
      std::fputs("Canadian Database not installed\n", out);
      return 1;
    }
    canada = true;
    town = argv[2];
    state = argv[3];
  }

  bool any_town = std::strcmp(town, "*") == 0;
  std::int32_t town_code = -1;
  if (!any_town) {
    Lookup l = dict_code(3, town, &town_code, out);
    if (l == Lookup::failed) return 1;
    if (l == Lookup::absent) {
      std::fprintf(out, "City %s not in database\n", town);
      return 1;
    }
  }
  std::int32_t state_code = -1;
  Lookup l = dict_code(4, state, &state_code, out);
  if (l == Lookup::failed) return 1;
  if (l == Lookup::absent) {
    std::fprintf(out, "State %s not in database\n", state);
    return 1;
  }

  std::uint8_t request[4] = {0, 0, 0, 0};
  std::uint8_t reply[164];
  std::memset(reply, 0, sizeof reply);
  // The count is taken whatever the status, except when the service went
  // away: a count of 0 would then report an empty listing as a success.
  int count_status = svc_call(fn_getcount, request, sizeof request, reply, 8);
  if (count_status == platform::gate_lost_status) {
    std::fprintf(out, "*** Unexpected TEVAPI error %d\n", count_status);
    return 1;
  }
  std::uint32_t count = le32(reply + 4);

  std::fprintf(out, "Searching %ld records for %s, %s, please wait\n", static_cast<long>(count),
               town, state);
  std::fputs("Esc quits\n", out);

  Scanner scanner(count);
  std::uint32_t matches = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    if ((n & 0xFF) == 0 && keys != nullptr) {
      int key = keys->poll_key();
      if (key == esc_key) {
        std::fflush(out);
        return 1;
      }
    }
    ScanResult s = scanner.next();
    if (s.status != 0) {
      std::fprintf(out, "*** Unexpected TEVAPI error %d\n", s.status);
      return 1;
    }
    bool match = (any_town || s.city_code == static_cast<std::uint32_t>(town_code)) &&
                 s.state_code == static_cast<std::uint32_t>(state_code);
    if (!match) continue;
    int status = scanner.full(n, reply);
    if (status != 0) {
      std::fprintf(out, "*** Unexpected TEVAPI error %d\n", status);
      return 1;
    }
    print_match(reply, canada, out);
    ++matches;
  }
  std::fprintf(out, "%ld matches in %ld records\n", static_cast<long>(matches),
               static_cast<long>(count));
  return 0;
}

}  // namespace tev::clients
