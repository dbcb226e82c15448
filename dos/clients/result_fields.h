// Fields of the 160-byte result record as the DOS clients read them from a
// reply block (reply offsets: the record starts at offset 4).
#pragma once

namespace tev::dos_clients {

constexpr int reply_city_code = 4 + 20;
constexpr int reply_state_code = 4 + 24;
constexpr int reply_call_sign = 4 + 36;         // text[7]
constexpr int reply_licence_class = 4 + 43;     // text[2]
constexpr int reply_surname = 4 + 45;           // text[21]
constexpr int reply_given_name = 4 + 66;        // text[12]
constexpr int reply_initial = 4 + 78;           // text[2]
constexpr int reply_street = 4 + 80;            // text[36]
constexpr int reply_city = 4 + 116;             // text[21]
constexpr int reply_state = 4 + 137;            // text[3]
constexpr int reply_postal_code = 4 + 140;      // text[6]
constexpr int reply_birth_year_text = 4 + 146;  // text[3]

}  // namespace tev::dos_clients
