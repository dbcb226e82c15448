// A fictional data set for tests and benchmarks.
//
// Everything comes from one 64-bit generator (splitmix64) so that a seed
// gives the same set on every platform and library version. Call signs are
// drawn without repetition through an affine permutation of the space of
// call sign forms; towns get one to three states and a skewed share of the
// records, so a few towns are large.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/writer/tevdb_writer.h"

namespace tev::writer {
namespace {

// Builds a complete fictional DataSet in memory: main records, ZIP texts, Canada records,
// cross-references and user entries, in that order. One Rng is handed by reference through the
// helpers and every draw moves its single state word on, so adding, dropping or reordering a draw
// changes what follows it. Towns are made before the records that pick them, and the ZIP texts are
// then built from the same towns. A Permutation turns a running index into a scattered one, which
// main_call or canada_call spells as a call sign; later sections reuse `calls` with indices past
// those of the records.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Scales the upper 32 bits of a draw by n and keeps the whole part, giving 0 to n - 1 without a
  // division. For n = 100, a draw at half the 32-bit range gives 50.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>((next() >> 32) * n >> 32); }
  // Keeps 53 bits, as many as a double holds exactly, and divides by 2^53, so the result can be 0
  // but never reaches 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  bool chance(double p) { return unit() < p; }
  template <std::size_t N>
  const char* pick(const char* const (&list)[N]) { return list[below(N)]; }
};

const char* const common_surnames[] = {
    "SMITH", "JOHNSON", "WILLIAMS", "BROWN", "JONES", "MILLER", "DAVIS", "GARCIA", "WILSON", "ANDERSON",
    "TAYLOR", "THOMAS", "MOORE", "MARTIN", "JACKSON", "THOMPSON", "WHITE", "HARRIS", "CLARK", "LEWIS",
    "ROBINSON", "WALKER", "YOUNG", "ALLEN", "KING", "WRIGHT", "SCOTT", "HILL", "GREEN", "ADAMS",
    "BAKER", "NELSON", "CARTER", "MITCHELL", "ROBERTS", "TURNER", "PHILLIPS", "CAMPBELL", "PARKER", "EVANS",
    "EDWARDS", "COLLINS", "STEWART", "MORRIS", "MURPHY", "COOK", "ROGERS", "MORGAN", "COOPER", "PETERSON",
    "REED", "BAILEY", "BELL", "KELLY", "HOWARD", "WARD", "COX", "RICHARDSON", "WOOD", "WATSON",
    "BROOKS", "BENNETT", "GRAY", "HUGHES", "PRICE", "SANDERS", "MYERS", "LONG", "ROSS", "FOSTER",
    "O'BRIEN", "MC DONALD", "DE LA ROSA", "VAN DYKE", "ST. JOHN", "SMITH-JONES", "BAKERSFIELD", "BAKERS"};
const char* const name_starts[] = {"AL", "BAR", "BER", "BRAN", "CAL", "COR", "DAL", "DEN", "EL", "FAR",
                                   "GAR", "HAL", "HAM", "KEL", "KIN", "LAN", "MAR", "MOR", "NOR", "OST",
                                   "PEM", "RAD", "ROS", "SAL", "STAN", "TAL", "THOR", "VAL", "WAL", "WIN"};
const char* const name_middles[] = {"", "", "A", "E", "I", "O", "ER", "IN", "EN", "AN"};
const char* const name_ends[] = {"BERG", "BY", "DALE", "FIELD", "FORD", "HAM", "LEY", "MAN", "MORE", "RICK",
                                 "SEN", "SON", "STEIN", "TON", "WELL", "WICK", "WOOD", "WORTH", "SKI", "EZ"};
const char* const given_names[] = {
    "JAMES", "JOHN", "ROBERT", "MICHAEL", "WILLIAM", "DAVID", "RICHARD", "JOSEPH", "THOMAS", "CHARLES",
    "MARY", "PATRICIA", "JENNIFER", "LINDA", "ELIZABETH", "BARBARA", "SUSAN", "JESSICA", "SARAH", "KAREN",
    "DANIEL", "MATTHEW", "ANTHONY", "MARK", "DONALD", "STEVEN", "PAUL", "ANDREW", "JOSHUA", "KENNETH",
    "NANCY", "BETTY", "MARGARET", "SANDRA", "ASHLEY", "DOROTHY", "KIMBERLY", "EMILY", "DONNA", "MICHELLE",
    "GEORGE", "EDWARD", "RONALD", "TIMOTHY", "JASON", "JEFFREY", "RYAN", "JACOB", "GARY", "NICHOLAS",
    "CAROL", "AMANDA", "MELISSA", "DEBORAH", "STEPHANIE", "REBECCA", "LAURA", "HELEN", "SHARON", "CYNTHIA",
    "ERIC", "STEPHEN", "JONATHAN", "LARRY", "JUSTIN", "SCOTT", "BRANDON", "FRANK", "BENJAMIN", "GREGORY",
    "ANN", "JO", "AL", "ED", "BOB", "JIM", "TOM", "SUE", "MAXIMILIAN", "CHRISTOPHER"};
const char* const street_names[] = {
    "MAIN", "OAK", "PINE", "MAPLE", "CEDAR", "ELM", "WASHINGTON", "LAKE", "HILL", "PARK",
    "WALNUT", "CHESTNUT", "SPRING", "RIDGE", "CHURCH", "HIGH", "MILL", "RIVER", "SUNSET", "LINCOLN",
    "JACKSON", "FRANKLIN", "MEADOW", "FOREST", "VALLEY", "PROSPECT", "CENTER", "SCHOOL", "NORTH", "SOUTH",
    "WILLOW", "BIRCH", "DOGWOOD", "HICKORY", "LAUREL", "SYCAMORE", "ORCHARD", "HARBOR", "BAY", "SHORE"};
const char* const street_kinds[] = {"ST", "AVE", "RD", "DR", "LN", "CT", "PL", "WAY", "BLVD", "CIR", "TER", "PKWY"};
const char* const town_starts[] = {"ASH", "BEL", "BROOK", "CLAR", "DAN", "EAST", "FAIR", "GLEN", "GREEN", "HAR",
                                   "HOLLY", "KEN", "LEX", "MAPLE", "MID", "NEW", "NORTH", "OAK", "PLEAS", "RED",
                                   "RICH", "ROCK", "SPRING", "STER", "WEST", "WHIT", "WIL", "WIN", "BRAD", "CAM"};
const char* const town_ends[] = {"BURG", "BURY", "DALE", "FIELD", "FORD", "HAM", "HAVEN", "LAND", "MONT", "PORT",
                                 "TON", "VILLE", "WOOD", "VIEW", "BROOK", "LEY", "WELL", "RIDGE", "MOUTH", "STEAD"};
const char* const town_middles[] = {"", "", "", "EN", "ER", "LE", "BY", "ING", "A"};
const char* const town_words[] = {"", "", "", "", "", "", " CITY", " SPRINGS", " FALLS", " HEIGHTS", " JUNCTION", " CENTER"};
const char* const us_states[] = {"AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN",
                                 "IA", "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV",
                                 "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN",
                                 "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY", "DC", "PR", "GU"};
const char* const provinces[] = {"ON", "QC", "BC", "AB", "MB", "SK", "NS", "NB", "NL", "PE", "YT", "NT", "NU"};
const char province_letters[] = "KHVTRSBEAXYXX";  // first letter of the postal codes
// The letters Canadian postal codes use (no D, F, I, O, Q or U).
const char kPostalLetters[] = "ABCEGHJKLMNPRSTVWXYZ";
// The year the synthetic dates are made up to (fixed, so that a seed gives
// the same set on any day).
constexpr int kReferenceYear = 2026;

// US call sign prefixes: one letter K, N, W; two letters AA-AL, K?, N?, W?.
constexpr std::uint64_t prefix_count = 3 + 12 + 26 * 3;
constexpr std::uint64_t suffix_count = 26 + 26 * 26 + 26 * 26 * 26;
// 93 prefixes x 10 digits x 18278 suffixes = 16998540 call signs.
constexpr std::uint64_t main_space = prefix_count * 10 * suffix_count;

// Numbers the suffixes by length, then alphabetically: 0 is A, 26 is AA, 702 is AAA. For s = 54,
// 54 - 26 = 28 gives 28 / 26 = 1 and 28 % 26 = 2, hence BC. s must be below suffix_count, or the
// first letter runs past Z.
std::string suffix_text(std::uint64_t s) {
  std::string out;
  if (s < 26) {
    out.push_back(static_cast<char>('A' + s));
  } else if (s < 26 + 676) {
    s -= 26;
    out.push_back(static_cast<char>('A' + s / 26));
    out.push_back(static_cast<char>('A' + s % 26));
  } else {
    s -= 26 + 676;
    out.push_back(static_cast<char>('A' + s / 676));
    out.push_back(static_cast<char>('A' + s / 26 % 26));
    out.push_back(static_cast<char>('A' + s % 26));
  }
  return out;
}

// Reads the index as a mixed-radix number with the prefix lowest, then the digit, then the suffix,
// so each index below main_space has its own call sign. Index 24276 gives p = 3, digit 1 and s =
// 26, which is AA1AA.
std::string main_call(std::uint64_t index) {
  std::uint64_t p = index % prefix_count;
  std::uint64_t digit = index / prefix_count % 10;
  std::uint64_t s = index / prefix_count / 10;
  std::string prefix;
  if (p < 3) {
    prefix = std::string(1, "KNW"[p]);
  } else if (p < 15) {
    prefix = std::string("A") + static_cast<char>('A' + (p - 3));
  } else {
    p -= 15;
    // The remaining 78 values are three blocks of 26, one for each first letter. p = 42 becomes
    // 27, and 27 / 26 = 1 with 27 % 26 = 1 gives NB.
    prefix = std::string(1, "KNW"[p / 26]) + static_cast<char>('A' + p % 26);
  }
  return prefix + static_cast<char>('0' + digit) + suffix_text(s);
}

std::string canada_call(std::uint64_t index) {
  static const char* const prefixes[] = {"VE", "VA", "VO", "VY"};
  std::uint64_t p = index % 4;
  std::uint64_t digit = index / 4 % 10;
  // Starting at 26 skips the one-letter suffixes, which is why the Canada permutation spans
  // suffix_count - 26 suffixes. Index 45 gives VA, digit 1 and s = 27, which is VA1AB.
  std::uint64_t s = 26 + index / 40;  // two or three letters
  return std::string(prefixes[p]) + static_cast<char>('0' + digit) + suffix_text(s);
}

// Distinct indices below `space` for i = 0, 1, 2, ... (i below space).
struct Permutation {
  std::uint64_t space, a, c;
  Permutation(std::uint64_t space_, Rng& rng) : space(space_) {
    // The multiplier must share no factor with `space`, or two values of i would meet on one
    // index. Both spaces used here are even, so only odd candidates can qualify and the search
    // steps by 2.
    a = (rng.next() % space) | 1;
    while (gcd(a, space) != 1) a += 2;
    c = rng.next() % space;
  }
  static std::uint64_t gcd(std::uint64_t x, std::uint64_t y) {
    while (y) {
      std::uint64_t t = x % y;
      x = y;
      y = t;
    }
    return x;
  }
  // The product is formed in 128 bits so that it cannot wrap before the remainder is taken; a
  // wrapped product would break the one-to-one mapping. From i = space on, the sequence repeats.
  std::uint64_t at(std::uint64_t i) const {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * i + c) % space);
  }
};

// `states` and `zip_base` are filled together and share an index. The first state acts as the home
// state: main records favour it, and Canada records and user entries use no other.
struct Town {
  std::string name;
  std::vector<int> states;     // indices into the state list
  std::vector<std::uint32_t> zip_base;  // per state
};

std::string town_name(Rng& rng) {
  std::string t = std::string(rng.pick(town_starts)) + rng.pick(town_middles) + rng.pick(town_ends) +
                  rng.pick(town_words);
  if (rng.chance(0.05)) t = "PORT " + t;
  // 20 is city_max; the longest combinations of the lists exceed it.
  return t.substr(0, 20);
}

std::string made_surname(Rng& rng) {
  std::string s;
  if (rng.chance(0.45)) {
    s = rng.pick(common_surnames);
  } else {
    s = std::string(rng.pick(name_starts)) + rng.pick(name_middles) + rng.pick(name_ends);
    if (rng.chance(0.1)) s += std::string(rng.pick(name_middles)) + rng.pick(name_ends);
  }
  // One draw decides the suffix through cumulative limits: 3% JR, 1% SR, 1% III, 0.5% II, 0.2% IV,
  // and none for the rest. Separate draws per suffix would change these shares.
  double u = rng.unit();
  if (u < 0.03) {
    s += " JR";
  } else if (u < 0.04) {
    s += " SR";
  } else if (u < 0.05) {
    s += " III";
  } else if (u < 0.055) {
    s += " II";
  } else if (u < 0.057) {
    s += " IV";
  }
  return s.substr(0, 24);
}

std::string made_street(Rng& rng) {
  if (rng.chance(0.04)) return "PO BOX " + std::to_string(1 + rng.below(9999));
  // The inner draw picks the range first: 70% of the house numbers lie in 1 to 999, the others in
  // 1 to 29999. With the present lists the longest street has 31 characters, within street_max.
  std::string s = std::to_string(1 + rng.below(rng.chance(0.7) ? 999 : 29999)) + " ";
  if (rng.chance(0.1)) s += std::string(1, "NSEW"[rng.below(4)]) + " ";
  s += std::string(rng.pick(street_names)) + " " + rng.pick(street_kinds);
  if (rng.chance(0.05)) s += " APT " + std::to_string(1 + rng.below(400));
  return s;
}

// Index of a town, skewed so that low indices are large towns.
std::uint32_t town_pick(Rng& rng, std::size_t towns) {
  double u = rng.unit();
  // Squaring u crowds the picks towards 0: with 20 towns, u = 0.5 gives town 5, so half of the
  // picks fall on the first quarter. The remainder keeps the index in range should rounding reach
  // `towns`, which must not be 0.
  return static_cast<std::uint32_t>(static_cast<double>(towns) * u * u) % static_cast<std::uint32_t>(towns);
}

std::vector<Town> make_towns(Rng& rng, std::size_t count, std::size_t state_count, bool canada) {
  std::vector<Town> towns(count);
  std::set<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    Town& t = towns[i];
    // Mostly distinct names; a name may still recur in another state, as
    // real town names do.
    for (int attempt = 0; attempt < 8; ++attempt) {
      // Cutting the name to 17 leaves room for the three characters of the prefix within the 20 of
      // a city. Main towns skip the 30% draw altogether because `canada` is tested first.
      t.name = canada && rng.chance(0.3) ? "ST-" + town_name(rng).substr(0, 17) : town_name(rng);
      // When all eight attempts hit known names, the last one stays, so the loop ends even if the
      // names run short.
      if (names.insert(t.name).second) break;
    }
    // Gives 70% one state, 18% two and 12% three. These are upper limits, since a state drawn
    // twice is kept once; the first draw is always kept, so states[0] exists.
    int n = rng.chance(0.7) ? 1 : (rng.chance(0.6) ? 2 : 3);
    for (int k = 0; k < n; ++k) {
      int s = static_cast<int>(rng.below(static_cast<std::uint32_t>(state_count)));
      bool seen = false;
      for (int x : t.states) seen = seen || x == s;
      if (!seen) {
        t.states.push_back(s);
        // ZIP codes of a state lie in one band of 1800.
        t.zip_base.push_back(static_cast<std::uint32_t>(600 + s * 1800 + rng.below(1790)));
      }
    }
  }
  return towns;
}

std::string zip_text(std::uint32_t zip) {
  std::string z = std::to_string(zip);
  // Pads on the left, so 605 becomes 00605. The value must be below 100000: with six digits the
  // unsigned subtraction would wrap to a huge count.
  return std::string(5 - z.size(), '0') + z;
}

// Fills only the name and address parts common to main records, Canada records and user entries;
// the caller adds call sign, town, state and postal code.
Record make_person(Rng& rng) {
  Record r;
  r.surname = made_surname(rng);
  r.given_name = rng.pick(given_names);
  if (rng.chance(0.6)) r.initial = std::string(1, static_cast<char>('A' + rng.below(26)));
  r.street = made_street(rng);
  return r;
}

}  // namespace

DataSet synthetic_data_set(long n, std::uint32_t seed) {
  if (n < 1) n = 1;
  Rng rng{0x5EED0000ull ^ (static_cast<std::uint64_t>(seed) << 20) ^ seed};
  DataSet set;
  set.label = "SYN" + zip_text(seed % 100000).substr(0, 5) + "0";
  set.label.resize(9, '0');
  set.description = "SYNTHETIC " + std::to_string(n);
  set.with_birth = set.with_expiration = set.with_first_licensed = true;
  set.with_zip = set.with_xref = set.with_userdb = set.with_canada = true;

  const std::size_t state_count = sizeof us_states / sizeof us_states[0];
  std::vector<Town> towns = make_towns(rng, std::max<std::size_t>(20, static_cast<std::size_t>(n / 200)),
                                       state_count, false);
  Permutation calls(main_space, rng);
  set.main.reserve(static_cast<std::size_t>(n));
  static const char classes[] = "NTGAECRM";
  static const int class_weight[] = {8, 30, 25, 12, 20, 2, 2, 1};  // out of 100
  for (long i = 0; i < n; ++i) {
    Record r = make_person(rng);
    r.call_sign = main_call(calls.at(static_cast<std::uint64_t>(i)));
    int w = static_cast<int>(rng.below(100));
    int c = 0;
    while (w >= class_weight[c]) w -= class_weight[c++];
    r.licence_class = classes[c];
    const Town& t = towns[town_pick(rng, towns.size())];
    std::size_t s = rng.chance(0.8) ? 0 : rng.below(static_cast<std::uint32_t>(t.states.size()));
    r.city = t.name;
    r.state = us_states[t.states[s]];
    r.postal_code = zip_text(t.zip_base[s] + rng.below(4));
    // Dates that fit together: born 1930 to 12 years before the reference
    // year, first licensed from the tenth birthday on, the licence granted
    // again since then (mostly within the last ten years, some lapsed) and
    // expiring ten years after its grant. Years are stored by their last
    // two digits.
    int born = 1930 + static_cast<int>(rng.below(kReferenceYear - 12 - 1930 + 1));
    r.birth_year = born % 100;
    r.birth_day = static_cast<int>(1 + rng.below(365));
    int first = born + 10 + static_cast<int>(rng.below(static_cast<std::uint32_t>(kReferenceYear - born - 10 + 1)));
    r.expiration_day = static_cast<int>(1 + rng.below(365));
    std::uint32_t renew = rng.below(12);  // years before the reference year
    int granted = std::max(first, kReferenceYear - static_cast<int>(renew));
    r.expiration_year = (granted + 10) % 100;
    r.first_licensed_year = first % 100;
    r.first_licensed_day = static_cast<int>(1 + rng.below(365));
    set.main.push_back(std::move(r));
  }

  // ZIP texts: every ZIP of a town's band that records use, most with the
  // town and state, a few with no text.
  for (const Town& t : towns) {
    for (std::size_t s = 0; s < t.states.size(); ++s) {
      for (std::uint32_t k = 0; k < 4; ++k) {
        if (rng.chance(0.05)) continue;
        ZipText z;
        z.zip = zip_text(t.zip_base[s] + k);
        z.text = rng.chance(0.02) ? "" : (t.name + " " + us_states[t.states[s]]);
        set.zips.push_back(std::move(z));
      }
    }
  }
  // Bands of different towns may overlap: keep the first text of a ZIP.
  {
    std::vector<bool> seen(100000, false);
    std::vector<ZipText> unique;
    for (ZipText& z : set.zips) {
      std::uint32_t key = static_cast<std::uint32_t>(std::stoul(z.zip));
      if (seen[key]) continue;
      seen[key] = true;
      unique.push_back(std::move(z));
    }
    set.zips = std::move(unique);
  }
  // Positions: one per ZIP code, near its town's made-up centre in the
  // box of the contiguous states (a stream of its own, so that the rest of
  // the set stays what it was before the set had positions).
  set.with_positions = true;
  Rng place{rng.s ^ 0x4C4F43ull};
  for (const Town& t : towns) {
    auto lat = static_cast<std::int32_t>(25000000 + place.below(24000000));
    auto lon = -static_cast<std::int32_t>(67000000 + place.below(57000000));
    for (std::size_t s = 0; s < t.states.size(); ++s)
      for (std::uint32_t k = 0; k < 4; ++k)
        set.positions.push_back({zip_text(t.zip_base[s] + k),
                                 lat + static_cast<std::int32_t>(place.below(100000)),
                                 lon - static_cast<std::int32_t>(place.below(100000)), ""});
  }
  {
    std::vector<bool> seen(100000, false);
    std::vector<ZipPosition> unique;
    for (ZipPosition& p : set.positions) {
      auto key = static_cast<std::uint32_t>(std::stoul(p.zip));
      if (seen[key]) continue;
      seen[key] = true;
      unique.push_back(std::move(p));
    }
    set.positions = std::move(unique);
  }

  // Canada: about one record in ten.
  long cn = std::max<long>(5, n / 10);
  const std::size_t province_count = sizeof provinces / sizeof provinces[0];
  std::vector<Town> ctowns = make_towns(rng, std::max<std::size_t>(10, static_cast<std::size_t>(cn / 200)),
                                        province_count, true);
  Permutation ccalls(4 * 10 * (suffix_count - 26), rng);
  set.canada.reserve(static_cast<std::size_t>(cn));
  for (long i = 0; i < cn; ++i) {
    Record r = make_person(rng);
    r.call_sign = canada_call(ccalls.at(static_cast<std::uint64_t>(i)));
    const Town& t = ctowns[town_pick(rng, ctowns.size())];
    int p = t.states[0];
    r.city = t.name;
    r.state = provinces[p];
    std::string pc;
    pc += province_letters[p];
    pc += static_cast<char>('0' + rng.below(10));
    pc += kPostalLetters[rng.below(sizeof kPostalLetters - 1)];
    pc += ' ';
    pc += static_cast<char>('0' + rng.below(10));
    pc += kPostalLetters[rng.below(sizeof kPostalLetters - 1)];
    pc += static_cast<char>('0' + rng.below(10));
    r.postal_code = pc;
    set.canada.push_back(std::move(r));
  }

  // Cross-references: pairs of record call signs, and some whose second
  // call sign is in no data base.
  long pairs = std::max<long>(3, n / 100);
  for (long i = 0; i < pairs && 2 * i + 1 < n; ++i) {
    XrefPair x;
    x.first = set.main[static_cast<std::size_t>(2 * i)].call_sign;
    x.second = i % 5 == 4 ? main_call(calls.at(static_cast<std::uint64_t>(n + 1000 + i)))
                          : set.main[static_cast<std::size_t>(2 * i + 1)].call_sign;
    set.xrefs.push_back(std::move(x));
  }
  if (cn > 1) set.xrefs.push_back({set.canada[0].call_sign, set.main[0].call_sign, ""});

  // User entries: some lay over records, some stand alone.
  long users = std::min<long>(40, std::max<long>(6, n / 1000));
  for (long i = 0; i < users; ++i) {
    Record p = make_person(rng);
    UserEntry u;
    if (i % 2 == 0 && 3 * i < n) {
      u.call_sign = set.main[static_cast<std::size_t>(3 * i)].call_sign;
    } else {
      u.call_sign = main_call(calls.at(static_cast<std::uint64_t>(n + i)));
    }
    u.surname = p.surname;
    u.given_name = p.given_name;
    u.initial = p.initial;
    u.street = p.street;
    const Town& t = towns[town_pick(rng, towns.size())];
    u.city = t.name;
    u.state = us_states[t.states[0]];
    u.postal_code = zip_text(t.zip_base[0]);
    set.users.push_back(std::move(u));
  }
  if (cn > 0) {
    UserEntry u;
    const Record& c = set.canada[0];
    u.call_sign = c.call_sign;
    u.surname = c.surname;
    u.given_name = "USER";
    u.street = "1 USER ST";
    u.city = c.city;
    u.state = c.state;
    u.postal_code = c.postal_code;
    set.users.push_back(std::move(u));
  }
  return set;
}

}  // namespace tev::writer
