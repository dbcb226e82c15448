// The home call of a logged call sign.
#include "tevcmd/home_call.h"

namespace tev::cmd {

namespace {

// Finds the home call by cutting the cleaned, capitalized text at its slashes and testing each
// part for the shape of a call sign. The letter and digit tests know capitals only, so home_call()
// converts before it asks has_call_shape().
bool letter(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool has_call_shape(std::string_view c) {
  std::size_t i = 0;
  while (i < c.size() && i < 3 && letter(c[i])) ++i;
  // Counting goes up to three letters so that a third one is noticed and rejected.
  if (i < 1 || i > 2 || i >= c.size() || !digit(c[i])) return false;
  std::size_t suffix = c.size() - i - 1;
  if (suffix < 1 || suffix > 3) return false;
  for (std::size_t k = i + 1; k < c.size(); ++k)
    if (!letter(c[k])) return false;
  return true;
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
