// The home call of a logged call sign.
#include "tevcmd/home_call.h"

#include "tools/writer/text_form.h"

namespace tev::cmd {

bool has_call_shape(std::string_view c) {
  // The writer's form takes small letters and outer blanks too; a shape
  // here is capitals only.
  for (char ch : c)
    if (ch == ' ' || (ch >= 'a' && ch <= 'z')) return false;
  return writer::call_form(c).has_value();
}

std::string home_call(std::string_view call) {
  std::string text;
  for (char ch : call) {
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
    text += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  std::string best;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // With >= a later part of equal length wins: K1ABC/W2XYZ gives W2XYZ.
    if (has_call_shape(part) && part.size() >= best.size()) best = part;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return best;
}

}  // namespace tev::cmd
