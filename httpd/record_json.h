// One record as TEV's own API shows it (the fields of `tev --format json`,
// from tev_format), with what further service calls add: the ZIP text and
// the cross-referenced call signs and the trustee of a club licence, each
// asked only when the data set has its option file, and the position of the ZIP code's centre (a US record
// with a ZIP code; none when the service holds no position for it).
#pragma once

#include <nlohmann/json.hpp>

#include "clients/tevfmt/fields.h"
#include "httpd/session.h"

namespace tev::httpd {

nlohmann::ordered_json record_object(const tev_record& record, const fmt::RecordExtras& extras);

// TEV_OK, or the status of the call that failed. options: getoptions' mask.
int fetch_extras(Session& session, const tev_record& record, unsigned options, fmt::RecordExtras* out);

}  // namespace tev::httpd
