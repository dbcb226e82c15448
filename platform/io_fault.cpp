// Failure injection for the read-write DOS file layer; see io_fault.h.
#include "platform/io_fault.h"

#include <cctype>
#include <vector>

#include "platform/dos_file.h"

namespace tev::platform {
namespace {

// Decides, from process-wide rules and counters, whether an operation of the file layer should
// fail or be cut short. Each check walks the rules in the order they were added, and the first one
// that applies settles the result. The free-space override is separate state, but clearing the
// faults switches it off too.
struct Rule {
  IoFault fault;
  long seen = 0;
  long failed = 0;
};

std::vector<Rule> g_rules;
long g_hits = 0;
std::int64_t g_override_units = -1;
std::uint32_t g_override_unit_bytes = 0;

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

void add_io_fault(const IoFault& fault) { g_rules.push_back(Rule{fault, 0, 0}); }

void clear_io_faults() {
  g_rules.clear();
  g_hits = 0;
  g_override_units = -1;
}

long io_faults_hit() { return g_hits; }

void set_free_space_override(std::int64_t units, std::uint32_t unit_bytes) {
  g_override_units = units;
  g_override_unit_bytes = unit_bytes;
}

// Zero units is a valid override, a full disk; on false the outputs are left untouched.
bool free_space_override(std::int64_t* units, std::uint32_t* unit_bytes) {
  if (g_override_units < 0) return false;
  *units = g_override_units;
  *unit_bytes = g_override_unit_bytes;
  return true;
}

IoFaultResult io_fault_check(IoOp op, const std::string& base_name) {
  IoFaultResult out;
  for (Rule& r : g_rules) {
    if (r.fault.op != op) continue;
    if (!r.fault.file_name.empty() && !same_name(r.fault.file_name, base_name)) continue;
    // With skip 1 and times 2, the first matching call passes, the next two fail and later ones
    // pass. A call let through here can still be caught by a later rule.
    if (r.seen++ < r.fault.skip) continue;
    if (r.fault.times >= 0 && r.failed >= r.fault.times) continue;
    ++r.failed;
    ++g_hits;
    if (r.fault.keep_bytes >= 0 && (op == IoOp::read || op == IoOp::write)) {
      out.keep_bytes = r.fault.keep_bytes;
      // A short write also reports its error if critical; a short read does not.
      if (op == IoOp::write) report_if_critical(r.fault.error);
    } else {
      out.fail = true;
      out.error = r.fault.error;
      report_if_critical(r.fault.error);
    }
    return out;
  }
  return out;
}

}  // namespace tev::platform
