// What the HTTP server asks of the TEV service: one Session is one
// connection (a libtev handle in the program, an in-memory table in the unit
// tests), lent out by a SessionPool for the span of one piece of work. The
// calls mirror libtev's and return its statuses (enum tev_status).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clients/scan/town_scan.h"
#include "clients/tevfmt/fields.h"
#include "tev/tev.h"

namespace tev::httpd {

// One call of a batch: a findcall (record), or a call that follows one
// (the ZIP code's position in lat and lon, the cross-referenced call in
// linked), each read only with TEV_OK.
struct CallAnswer {
  int status = TEV_OK;
  int error_code = 0;  // with TEV_SERVICE_ERROR
  tev_record record{};
  double lat = 0, lon = 0;
  char linked[7] = {};
};

class Session {
 public:
  virtual ~Session() = default;

  virtual int findcall(int db, const char* call_sign, tev_record* record) = 0;
  virtual int getrecord(int db, std::uint32_t number, tev_record* record) = 0;
  virtual int findname(int db, const char* surname, const char* given_name, char initial,
                       tev_record* record) = 0;
  virtual int getnamerecord(int db, std::uint32_t position, tev_record* record) = 0;
  virtual int getcount(int db, std::uint32_t* count) = 0;
  virtual int getdbinfo(int db, tev_dbinfo* info) = 0;
  virtual int getoptions(unsigned* option_mask) = 0;
  virtual int getdictcode(int db, int dictionary, const char* text, std::int32_t* code) = 0;
  virtual int getziptext(const char* zip, char text[32]) = 0;
  virtual int getxref(int db, const char* call_sign, char linked[7]) = 0;
  virtual int getxrefrev(int db, const char* call_sign, char linked[7]) = 0;
  // The centre of a ZIP code's area (degrees, north and east positive);
  // a session without the call answers TEV_UNKNOWN_FUNCTION.
  virtual int zip_position(const char* zip, double* lat, double* lon) {
    (void)zip;
    (void)lat;
    (void)lon;
    return TEV_UNKNOWN_FUNCTION;
  }
  // The trustee of a club licence (tev_trustee); a session without the
  // call answers TEV_UNKNOWN_FUNCTION.
  virtual int trustee(const char* call_sign, char trustee[7]) {
    (void)call_sign;
    (void)trustee;
    return TEV_UNKNOWN_FUNCTION;
  }
  // The town scan (clients/scan) over records first .. end - 1: the
  // matches, where it stopped and why.
  virtual void town_scan(const clients::TownCriteria& c, std::uint32_t first, std::uint32_t end,
                         clients::ScanStep* out) = 0;
  // findcall kept in flight: any number submitted (main data base, the
  // service choosing), answered strictly in the order submitted. A
  // submission the session refuses returns its status and is not queued.
  virtual int submit_findcall(const char* call_sign) = 0;
  // The calls that follow a found record, kept in flight alike and
  // answered in the same order as the findcalls: the position of a ZIP
  // code (zip_position) and the cross-referenced call (getxref). A session
  // without them refuses each with TEV_UNKNOWN_FUNCTION.
  virtual int submit_zip_position(const char* zip) {
    (void)zip;
    return TEV_UNKNOWN_FUNCTION;
  }
  virtual int submit_xref(int db, const char* call_sign) {
    (void)db;
    (void)call_sign;
    return TEV_UNKNOWN_FUNCTION;
  }
  // The answer of the oldest call submitted and not yet received.
  virtual void receive_findcall(CallAnswer* out) = 0;
  // For a caller with an event loop of its own: puts the findcalls
  // submitted on the wire without waiting; how many receive_findcall
  // hands back now without waiting; the socket to wait on for them (-1:
  // none, and every answer is at hand).
  virtual void flush_findcalls() = 0;
  // Connects now rather than on the first call (a worker does so when it
  // starts, so that its first look-up does not wait for a connection).
  virtual void connect_now() {}
  virtual std::size_t ready_findcalls() = 0;
  virtual int findcall_descriptor() const = 0;
  // Which load of the data set the service answers from (tev_load_stamp);
  // a session without it answers TEV_UNKNOWN_FUNCTION.
  virtual int load_stamp(std::uint64_t* stamp, std::uint32_t* count) {
    (void)stamp;
    (void)count;
    return TEV_UNKNOWN_FUNCTION;
  }
  // The service's internal error code after TEV_SERVICE_ERROR.
  virtual int error_code() const = 0;

  // Several calls asked at once (the defaults make them one by one):
  // the records at name positions first .. first + n - 1, one answer each;
  virtual void getnamerecords(int db, std::uint32_t first, std::uint32_t n, std::vector<CallAnswer>* out);
  // what further calls add to each record (see record_json.h), as far as
  // the option files in options allow: TEV_OK, or the status of a call
  // that failed.
  virtual int extras_of(const std::vector<tev_record>& records, unsigned options,
                        std::vector<fmt::RecordExtras>* out);
};

class SessionPool {
 public:
  virtual ~SessionPool() = default;
  // Waits for a free session; never null.
  virtual Session* acquire() = 0;
  virtual void release(Session* session) = 0;
};

// A session borrowed for one scope.
class Lease {
 public:
  explicit Lease(SessionPool& pool) : pool_(pool), session_(pool.acquire()) {}
  ~Lease() { pool_.release(session_); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Session* operator->() const { return session_; }
  Session& operator*() const { return *session_; }

 private:
  SessionPool& pool_;
  Session* session_;
};

}  // namespace tev::httpd
