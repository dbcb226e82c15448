// Each call goes straight to libtev; the town listing's slices go through
// the shared town scan, which keeps its calls in flight on the handle (the
// service's scan calls, or getrecord calls with no texts made from a
// service without them).
#include "httpd/libtev_pool.h"

#include <new>

namespace tev::httpd {

namespace {

constexpr std::size_t town_window = 1024;

class LibtevSession : public Session {
 public:
  explicit LibtevSession(int number) : handle_(tev_open(number)) {
    if (handle_ == nullptr) throw std::bad_alloc();
    tev_set_window(handle_, town_window);
  }
  ~LibtevSession() override { tev_close(handle_); }

  int findcall(int db, const char* call_sign, tev_record* record) override {
    return tev_findcall(handle_, db, call_sign, 0, record);
  }
  int getrecord(int db, std::uint32_t number, tev_record* record) override {
    return tev_getrecord(handle_, db, number, 0, record);
  }
  int findname(int db, const char* surname, const char* given_name, char initial,
               tev_record* record) override {
    return tev_findname(handle_, db, surname, given_name, initial, 0, record);
  }
  int getnamerecord(int db, std::uint32_t position, tev_record* record) override {
    return tev_getnamerecord(handle_, db, position, 0, record);
  }
  int getcount(int db, std::uint32_t* count) override { return tev_getcount(handle_, db, count); }
  int getdbinfo(int db, tev_dbinfo* info) override { return tev_getdbinfo(handle_, db, info); }
  int getoptions(unsigned* option_mask) override { return tev_getoptions(handle_, option_mask); }
  int getdictcode(int db, int dictionary, const char* text, std::int32_t* code) override {
    return tev_getdictcode(handle_, db, dictionary, text, code);
  }
  int getziptext(const char* zip, char text[32]) override { return tev_getziptext(handle_, zip, text); }
  int getxref(int db, const char* call_sign, char linked[7]) override {
    return tev_getxref(handle_, db, call_sign, linked);
  }
  int getxrefrev(int db, const char* call_sign, char linked[7]) override {
    return tev_getxrefrev(handle_, db, call_sign, linked);
  }

  void town_scan(const clients::TownCriteria& c, std::uint32_t first, std::uint32_t end,
                 clients::ScanStep* out) override {
    clients::scan_step(handle_, c, first, end, &scan_mode_, out);
    if (out->status == TEV_SERVICE_ERROR) last_code_ = out->error_code;
  }

  int submit_findcall(const char* call_sign) override {
    tev_call call{};
    call.function = TEV_FN_FINDCALL;
    call.db = TEV_DB_MAIN;
    call.text = call_sign;
    return tev_submit(handle_, &call);
  }

  void receive_findcall(CallAnswer* out) override {
    tev_receive(handle_, &answer_);
    out->status = answer_.status;
    out->error_code = answer_.error_code;
    out->record = answer_.record;
  }

  int error_code() const override {
    int code = tev_error_code(handle_);
    return code != 0 ? code : last_code_;
  }

 private:
  tev_handle* handle_;
  clients::ScanMode scan_mode_ = clients::ScanMode::unknown;
  tev_answer answer_{};
  int last_code_ = 0;
};

}  // namespace

LibtevPool::LibtevPool(int number, std::size_t size) {
  if (size == 0) size = 1;
  for (std::size_t i = 0; i < size; ++i) {
    all_.push_back(std::make_unique<LibtevSession>(number));
    free_.push_back(all_.back().get());
  }
}

LibtevPool::~LibtevPool() = default;

Session* LibtevPool::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  available_.wait(lock, [this] { return !free_.empty(); });
  Session* s = free_.back();
  free_.pop_back();
  return s;
}

void LibtevPool::release(Session* session) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(session);
  }
  available_.notify_one();
}

}  // namespace tev::httpd
