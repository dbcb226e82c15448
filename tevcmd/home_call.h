// Call signs as a log holds them, brought to the home call the data base
// knows: capitals, blanks dropped, and of a portable call (W1AW/P, W1AW/4,
// VE3/W1AW, KH6/W1AW/M) the part that has the shape of a call sign: one or
// two letters, a digit, one to three letters. When several parts have it,
// the longest wins; of equally long ones the last (the ITU form writes the
// home call after the prefix of the place of operation).
#pragma once

#include <string>
#include <string_view>

namespace tev::cmd {

// One or two letters, a digit, one to three letters (capitals).
bool has_call_shape(std::string_view call);
// The home call, or "" when no part of the text has the shape.
std::string home_call(std::string_view call);

}  // namespace tev::cmd
