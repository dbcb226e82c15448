/*
 * Gathers the optional extras of one record through a series of service calls on one session, and
 * turns record and extras into JSON. fetch_extras() runs first and its result is handed to
 * record_object(), which makes no calls itself.
 */
#include "httpd/record_json.h"

#include "clients/tevfmt/writers.h"

namespace tev::httpd {

nlohmann::ordered_json record_object(const tev_record& r, const fmt::RecordExtras& extras) {
  return fmt::to_json(fmt::record_fields(r, extras));
}

// TEV_NOT_FOUND leaves a field unset and the next call goes on. A status not tolerated returns at
// once, with the extras found so far still in out.
int fetch_extras(Session& s, const tev_record& r, unsigned options, fmt::RecordExtras* out) {
  *out = fmt::RecordExtras{};
  int db = r.canada ? TEV_DB_CANADA : TEV_DB_MAIN;
  if ((options & TEV_OPT_ZIP_TEXTS) && !r.canada && r.postal_code[0] != 0) {
    char text[32] = {};
    int rc = s.getziptext(r.postal_code, text);
    if (rc == TEV_OK) out->zip_text = text;
    else if (rc != TEV_NOT_FOUND) return rc;
  }
  if (!r.canada && r.postal_code[0] != 0) {
    // No position (1), a ZIP code refused (2) or a service without the
    // call leave it out.
    double lat = 0, lon = 0;
    int rc = s.zip_position(r.postal_code, &lat, &lon);
    if (rc == TEV_OK) out->zip_position = callbook::Position{lat, lon};
    else if (rc != TEV_NOT_FOUND && rc != TEV_REFUSED && rc != TEV_UNKNOWN_FUNCTION && rc != TEV_BAD_ARGUMENT)
      return rc;
  }
  // Six characters and the closing NUL, reused by the three calls below; each result is copied out
  // before the next call.
  char linked[7] = {};
  if (options & TEV_OPT_XREF) {
    int rc = s.getxref(db, r.call_sign, linked);
    if (rc == TEV_OK) out->xref = std::string(linked);
    else if (rc != TEV_NOT_FOUND) return rc;
  }
  if (options & TEV_OPT_XREF_REVERSE) {
    int rc = s.getxrefrev(db, r.call_sign, linked);
    if (rc == TEV_OK) out->xref_reverse = std::string(linked);
    else if (rc != TEV_NOT_FOUND) return rc;
  }
  // A service that does not know this call counts as having no trustee, whereas the
  // cross-reference calls above return that status as a failure.
  if (options & TEV_OPT_TRUSTEES) {
    int rc = s.trustee(r.call_sign, linked);
    if (rc == TEV_OK) out->trustee = std::string(linked);
    else if (rc != TEV_NOT_FOUND && rc != TEV_UNKNOWN_FUNCTION) return rc;
  }
  return TEV_OK;
}

}  // namespace tev::httpd
