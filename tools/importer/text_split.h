// Repair of an EN line that a '|' inside a free-text field has given more
// fields than its layout.
//
// The fields read (1 to 24) have known forms: free texts (8 entity name,
// 9 first name, 11 last name, 16 street, 17 city, 21 attention line) may
// hold anything, the others a narrow form: 10 middle initial (one letter),
// 12 suffix (a few characters), 13 phone and 14 fax (digits and signs), 15
// e-mail (with an @), 18 state (two letters), 19 ZIP code (digits), 20 PO
// box (a short text with a digit), 22 SGIN (up to three characters), 23 FRN
// (ten digits), 24 applicant type (one letter); each may also be empty. The
// names of a person (9 to 12) are empty when the applicant type is another
// than I (individual). A split gives every free text one piece or several
// (the text held a '|' between them) and every other field one piece;
// fields after 24 take whatever is left. The line is repaired when the
// splits that put a value of its form in every field all give the same
// fields (they may differ in where an empty piece went); it cannot be when
// none does or when they give different fields.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tev::importer {

enum class TextSplit { kOne, kNone, kSeveral };

// f: the fields of a line of a file whose lines have `layout` fields (f[0]
// the record type). On kOne, joins holds the separators that stand inside a
// text: separator i lies between f[i] and f[i + 1]. A line with more than
// kMaxExtra surplus fields fits no split.
constexpr std::size_t kMaxExtra = 6;
TextSplit find_en_text_split(const std::vector<std::string_view>& f, std::size_t layout,
                             std::vector<std::size_t>& joins);

}  // namespace tev::importer
