// The one-by-one forms of a session's batched calls.
#include "httpd/session.h"

#include "httpd/record_json.h"

namespace tev::httpd {

void Session::getnamerecords(int db, std::uint32_t first, std::uint32_t n, std::vector<CallAnswer>* out) {
  // With first 10 and n 3, positions 10, 11 and 12 are all asked, even when one fails.
  out->assign(n, CallAnswer{});
  for (std::uint32_t i = 0; i < n; ++i) {
    CallAnswer& a = (*out)[i];
    a.status = getnamerecord(db, first + i, &a.record);
    // Fetched before the next call, which could replace it.
    if (a.status == TEV_SERVICE_ERROR) a.error_code = error_code();
  }
}

int Session::extras_of(const std::vector<tev_record>& records, unsigned options,
                       std::vector<fmt::RecordExtras>* out) {
  out->assign(records.size(), fmt::RecordExtras{});
  for (std::size_t i = 0; i < records.size(); ++i) {
    int rc = fetch_extras(*this, records[i], options, &(*out)[i]);
    // The first failure ends the batch; out keeps one entry per record, the later ones still at
    // their defaults.
    if (rc != TEV_OK) return rc;
  }
  return TEV_OK;
}

}  // namespace tev::httpd
