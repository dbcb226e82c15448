// An in-memory stand-in for the service behind the server's sessions: the
// records of a small table in call-sign order and in name order, with
// dictionary codes for city and state, ZIP texts, ZIP positions and
// cross-references, and a failure that can be switched on for every call.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "httpd/session.h"

namespace httpd_test {

struct Row {
  std::string call;
  char cls;
  std::string surname, given, initial, street, city, state, zip;
};

class FakeService : public tev::httpd::Session, public tev::httpd::SessionPool {
 public:
  FakeService(std::vector<Row> main, std::vector<Row> canada = {});

  // Every call answers status (with code after TEV_SERVICE_ERROR) once
  // after calls more calls succeeded; status 0 switches it off.
  void fail(int status, int code = 0, int after = 0);
  unsigned options = TEV_OPT_ZIP_TEXTS | TEV_OPT_XREF | TEV_OPT_XREF_REVERSE | TEV_OPT_EXPIRATION;
  std::map<std::string, std::string> zips;
  std::map<std::string, std::string> xref, xref_reverse;
  std::map<std::string, std::string> trustees;  // answered with TEV_OPT_TRUSTEES in options
  // ZIP code: lat, lon; none: a service without the position call.
  std::map<std::string, std::pair<double, double>> positions;
  int calls = 0;

  tev::httpd::Session* acquire() override;
  void release(tev::httpd::Session* s) override;

  int findcall(int db, const char* call_sign, tev_record* record) override;
  int getrecord(int db, std::uint32_t number, tev_record* record) override;
  int findname(int db, const char* surname, const char* given_name, char initial, tev_record* record) override;
  int getnamerecord(int db, std::uint32_t position, tev_record* record) override;
  int getcount(int db, std::uint32_t* count) override;
  int getdbinfo(int db, tev_dbinfo* info) override;
  int getoptions(unsigned* option_mask) override;
  int getdictcode(int db, int dictionary, const char* text, std::int32_t* code) override;
  int getziptext(const char* zip, char text[32]) override;
  int getxref(int db, const char* call_sign, char linked[7]) override;
  int getxrefrev(int db, const char* call_sign, char linked[7]) override;
  int trustee(const char* call_sign, char trustee[7]) override;
  void town_scan(const tev::clients::TownCriteria& c, std::uint32_t first, std::uint32_t end,
                 tev::clients::ScanStep* out) override;
  int zip_position(const char* zip, double* lat, double* lon) override;
  int submit_findcall(const char* call_sign) override;
  int submit_zip_position(const char* zip) override;
  int submit_xref(int db, const char* call_sign) override;
  void receive_findcall(tev::httpd::CallAnswer* out) override;
  void flush_findcalls() override {}
  std::size_t ready_findcalls() override { return submitted.size(); }
  int findcall_descriptor() const override { return -1; }
  int error_code() const override { return code_; }

  int leased = 0;  // sessions out now
  // The calls in flight, in order: the function and its text.
  struct Submitted {
    int function;
    int db;
    std::string text;
  };
  std::vector<Submitted> submitted;

 private:
  struct Db {
    std::vector<tev_record> by_call;
    std::vector<std::uint32_t> by_name;  // record numbers in name order
    std::vector<std::string> cities, states;
    std::map<std::string, std::uint32_t> names;  // code of each surname and given name
  };
  int failing();
  Db& db(int d) { return d == TEV_DB_CANADA ? canada_ : main_; }
  void fill(Db& d, const std::vector<Row>& rows, bool canada);

  Db main_, canada_;
  bool with_canada_ = false;
  int fail_status_ = 0, fail_code_ = 0, fail_after_ = 0;
  int code_ = 0;
};

}  // namespace httpd_test
