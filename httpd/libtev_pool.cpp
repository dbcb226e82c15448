// Each call goes straight to libtev; the town listing's slices go through
// the shared town scan, which keeps its calls in flight on the handle (the
// service's scan calls, or getrecord calls with no texts made from a
// service without them).
#include "httpd/libtev_pool.h"

#include <cstring>
#include <new>

#include "tevcmd/lookups.h"

namespace tev::httpd {

namespace {

// Set on the handle of each session, not shared out over the pool.
constexpr std::size_t town_window = 1024;

// One libtev handle behind the Session interface. The plain look-ups wait for their answer and go
// through again(). The submit_ calls only hand a call to libtev, and their answers are collected
// later by receive_findcall, whatever kind of call it was. Handle, answer buffer and last code
// belong to the session and have no lock, so one thread at a time may use it, which the pool's
// acquire and release provide for.
class LibtevSession : public Session {
 public:
  LibtevSession(int number, int time_limit_ms) : handle_(tev_open(number)) {
    // The destructor does not run after a throw here, but there is no handle to close yet.
    if (handle_ == nullptr) throw std::bad_alloc();
    tev_set_window(handle_, town_window);
    // Zero or less leaves libtev's own time limit in place.
    if (time_limit_ms > 0) tev_set_time_limit(handle_, time_limit_ms);
  }
  ~LibtevSession() override { tev_close(handle_); }

  int findcall(int db, const char* call_sign, tev_record* record) override {
    return again([&] { return tev_findcall(handle_, db, call_sign, 0, record); });
  }
  int getrecord(int db, std::uint32_t number, tev_record* record) override {
    return again([&] { return tev_getrecord(handle_, db, number, 0, record); });
  }
  int findname(int db, const char* surname, const char* given_name, char initial,
               tev_record* record) override {
    return again([&] { return tev_findname(handle_, db, surname, given_name, initial, 0, record); });
  }
  int getnamerecord(int db, std::uint32_t position, tev_record* record) override {
    return again([&] { return tev_getnamerecord(handle_, db, position, 0, record); });
  }
  int getcount(int db, std::uint32_t* count) override {
    return again([&] { return tev_getcount(handle_, db, count); });
  }
  int getdbinfo(int db, tev_dbinfo* info) override {
    return again([&] { return tev_getdbinfo(handle_, db, info); });
  }
  int getoptions(unsigned* option_mask) override {
    return again([&] { return tev_getoptions(handle_, option_mask); });
  }
  int getdictcode(int db, int dictionary, const char* text, std::int32_t* code) override {
    return again([&] { return tev_getdictcode(handle_, db, dictionary, text, code); });
  }
  int getziptext(const char* zip, char text[32]) override {
    return again([&] { return tev_getziptext(handle_, zip, text); });
  }
  int load_stamp(std::uint64_t* stamp, std::uint32_t* count) override {
    return again([&] { return tev_load_stamp(handle_, stamp, count); });
  }
  int zip_position(const char* zip, double* lat, double* lon) override {
    return again([&] { return tev_zip_position(handle_, zip, lat, lon); });
  }
  int trustee(const char* call_sign, char trustee[7]) override {
    return again([&] { return tev_trustee(handle_, call_sign, trustee); });
  }
  int getxref(int db, const char* call_sign, char linked[7]) override {
    return again([&] { return tev_getxref(handle_, db, call_sign, linked); });
  }
  int getxrefrev(int db, const char* call_sign, char linked[7]) override {
    return again([&] { return tev_getxrefrev(handle_, db, call_sign, linked); });
  }

  void town_scan(const clients::TownCriteria& c, std::uint32_t first, std::uint32_t end,
                 clients::ScanStep* out) override {
    // The mode lives in the session and is passed by address, so what one slice leaves there is
    // what the next one starts with.
    clients::scan_step(handle_, c, first, end, &scan_mode_, out);
    if (out->status == TEV_SERVICE_ERROR) last_code_ = out->error_code;
  }

  // Not wrapped in again(): a submission returns before its answer is known, so a lost connection
  // can show up later, in the status of the received answer.
  int submit_findcall(const char* call_sign) override {
    tev_call call{};
    call.function = TEV_FN_FINDCALL;
    call.db = TEV_DB_MAIN;
    call.text = call_sign;
    return tev_submit(handle_, &call);
  }

  int submit_zip_position(const char* zip) override {
    tev_call call{};
    call.function = TEV_FN_ZIPPOSITION;
    call.db = TEV_DB_MAIN;
    call.text = zip;
    return tev_submit(handle_, &call);
  }

  int submit_xref(int db, const char* call_sign) override {
    tev_call call{};
    call.function = TEV_FN_GETXREF;
    call.db = db;
    call.text = call_sign;
    return tev_submit(handle_, &call);
  }

  void flush_findcalls() override { tev_flush(handle_); }
  void connect_now() override { tev_install_check(handle_); }
  std::size_t ready_findcalls() override { return tev_ready(handle_); }
  int findcall_descriptor() const override { return tev_descriptor(handle_); }

  // Takes one answer and copies out the fields of all three submitted kinds. The caller has to
  // know which kind it submitted and read only the fields that belong to it.
  void receive_findcall(CallAnswer* out) override {
    tev_receive(handle_, &answer_);
    out->status = answer_.status;
    out->error_code = answer_.error_code;
    // Positions come as millionths of a degree: 40712800 gives 40.7128. A failed answer gives 0
    // for both, so the status has to be checked before 0, 0 is taken for a place.
    out->record = answer_.record;
    // As tev_zip_position and tev_getxref give them.
    out->lat = answer_.status == TEV_OK ? answer_.lat_e6 / 1e6 : 0;
    out->lon = answer_.status == TEV_OK ? answer_.lon_e6 / 1e6 : 0;
    std::memcpy(out->linked, answer_.text, sizeof out->linked);
    // The copy fills the whole array, so the last byte is set to zero to make sure the text ends
    // inside it.
    out->linked[sizeof out->linked - 1] = 0;
  }

  void getnamerecords(int db, std::uint32_t first, std::uint32_t n, std::vector<CallAnswer>* out) override {
    // One batch, as the tev command asks for a name's neighbours.
    std::vector<tev_call> calls(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      calls[i].function = TEV_FN_GETNAMERECORD;
      calls[i].db = db;
      // Consecutive positions: first 10 and n 3 ask for 10, 11 and 12. The tag equals the index,
      // so each answer finds its slot.
      calls[i].number = first + i;
      calls[i].tag = i;
    }
    // Sized before the batch runs, since the callback writes by index. Each slot carries its own
    // status, so one failed position does not spoil the others.
    out->assign(n, CallAnswer{});
    cmd::run_batch(handle_, calls, [out](std::size_t i, const tev_answer& a) {
      CallAnswer& c = (*out)[i];
      c.status = a.status;
      c.error_code = a.error_code;
      c.record = a.record;
    });
  }

  // Wraps the records as found items, because fetch_extras works on the tev command's type, and
  // unwraps the extras again.
  int extras_of(const std::vector<tev_record>& records, unsigned options,
                std::vector<fmt::RecordExtras>* out) override {
    std::vector<cmd::Found> items(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      items[i].status = TEV_OK;
      items[i].record = records[i];
    }
    int rc = cmd::fetch_extras(handle_, options, items, nullptr, true);
    out->clear();
    for (const cmd::Found& f : items) {
      // The first failure is the one reported: once rc is no longer TEV_OK, later items cannot
      // replace it or its code. The loop still goes on, so out has one entry for each record, in
      // the same order, even on failure.
      if (rc == TEV_OK && f.status != TEV_OK) {
        rc = f.status;
        last_code_ = f.error_code;
      }
      out->push_back(f.extras);
    }
    return rc;
  }

  int error_code() const override {
    // The handle's own code comes first. last_code_ stands in for failures that came inside a scan
    // step or an item and were noted there.
    int code = tev_error_code(handle_);
    return code != 0 ? code : last_code_;
  }

 private:
  // A connection made before the service was restarted is found dead on
  // its next call (TEV_TRANSPORT); the handle connects again on the call
  // after, so the call is made once more before its failure counts. Every
  // call here only reads, so making it twice changes nothing.
  template <typename Call>
  int again(Call call) {
    // Other results, including a call sign not found, return at once. The second try's result
    // stands whatever it is, so a service that is down costs two attempts, not an endless loop.
    int rc = call();
    return rc == TEV_TRANSPORT ? call() : rc;
  }

  void drain() {
    while (tev_pending(handle_) > 0) tev_receive(handle_, &answer_);
  }

  // Opened in the constructor, never null after it, and closed by the destructor.
  tev_handle* handle_;
  clients::ScanMode scan_mode_ = clients::ScanMode::unknown;
  // Reused for each received answer, so its contents last only until the next receive.
  tev_answer answer_{};
  int last_code_ = 0;
};

}  // namespace

// Opens all the handles up front. If one fails, the exception leaves the constructor and the
// sessions already made are closed with all_.
LibtevPool::LibtevPool(int number, std::size_t size, int time_limit_ms) {
  // An empty pool would leave acquire waiting for good.
  if (size == 0) size = 1;
  for (std::size_t i = 0; i < size; ++i) {
    all_.push_back(std::make_unique<LibtevSession>(number, time_limit_ms));
    // all_ owns the sessions for the life of the pool; free_ only lists those not lent out.
    free_.push_back(all_.back().get());
  }
}

LibtevPool::~LibtevPool() = default;

// Waits without a time limit until a session is free, so a thread that holds one and asks for
// another can block itself when the pool runs out. The session returned last is lent first.
Session* LibtevPool::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested again after each wake-up, as a wait may end without a notice or
  // another thread may have taken the session.
  available_.wait(lock, [this] { return !free_.empty(); });
  Session* s = free_.back();
  free_.pop_back();
  return s;
}

// Takes back a session got from acquire, once per acquire: a second release would list it twice
// and lend it to two threads.
void LibtevPool::release(Session* session) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(session);
  }
  // One session came back, so one waiter is enough. The lock is already given up, so the woken
  // thread need not wait for it.
  available_.notify_one();
}

}  // namespace tev::httpd
