/*
 * Makes synthetic licence data for import runs: pipe-separated HD, EN, AM and HS files, a
 * semicolon-separated Canadian list, and daily directories that change part of the first set.
 * generate_licence_files can hand back its active licences, and generate_daily_files needs that
 * list to renew or cancel licences that exist. One random generator runs through each of the two
 * calls, so an added or dropped draw changes the fields made after it. Call signs are computed
 * from an index and not drawn letter by letter, which keeps them distinct as long as the index
 * ranges are kept apart.
 */
#include "bench/import/uls_gen.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unordered_set>
#include <vector>

namespace tev::bench {
namespace {

// A xorshift generator: the same seed gives the same numbers. The state must not be 0, since
// shifts and xors of 0 stay 0; the two callers xor their seed with a constant, so a seed of 0
// works.
struct Rng {
  std::uint64_t s;
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<std::uint32_t>(s >> 11);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
  bool chance(int percent) { return below(100) < static_cast<std::uint32_t>(percent); }
};

// Accented letters are single Latin-1 bytes. A hex escape takes in each hex digit that follows it,
// so the e after \xE9 is written \x65; a plain e would be read as part of the escape.
const char* const kFirst[] = {"James", "Mary", "John", "Patricia", "Robert", "Jennifer",
                              "Michael", "Linda", "William", "Elizabeth", "David", "Barbara",
                              "Richard", "Susan", "Joseph", "Jessica", "Thomas", "Sarah",
                              "Charles", "Karen", "Christopher", "Nancy", "Daniel", "Lisa",
                              "Matthew", "Betty", "Anthony", "Margaret", "Mark", "Sandra",
                              "Jos\xE9", "Ren\xE9\x65", "Zo\xEB", "Bj\xF6rn"};
const char* const kLast[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia",
                             "Miller", "Davis", "Rodriguez", "Martinez", "Hernandez", "Lopez",
                             "Gonzalez", "Wilson", "Anderson", "Thomas", "Taylor", "Moore",
                             "Jackson", "Martin", "Lee", "Perez", "Thompson", "White",
                             "Harris", "Sanchez", "Clark", "Ramirez", "Lewis", "Robinson",
                             "Walker", "Young", "Allen", "King", "Wright", "Scott", "Torres",
                             "Nguyen", "Hill", "Flores", "Green", "Adams", "Nelson", "Baker",
                             "Hall", "Rivera", "Campbell", "Mitchell", "Carter", "Roberts",
                             "Mu\xF1oz", "Pe\xF1\x61", "O'Brien", "De La Cruz",
                             "Vanderbilt-Whitfield", "Kowalczyk", "Schwarzenegger"};
const char* const kSuffix[] = {"Jr", "Jr.", "Sr", "II", "III", "IV"};
const char* const kStreetName[] = {"Main", "Oak", "Pine", "Maple", "Cedar", "Elm", "Washington",
                                   "Lake", "Hill", "Park", "Sunset", "Ridge", "Church",
                                   "Meadow", "Forest", "River", "Spring", "Highland"};
const char* const kStreetKind[] = {"St", "Ave", "Rd", "Dr", "Ln", "Ct", "Blvd", "Way",
                                   "Circle", "Trail"};
const char* const kStates[] = {"AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA",
                               "HI", "ID", "IL", "IN", "IA", "KS", "KY", "LA", "ME", "MD",
                               "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ",
                               "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "RI", "SC",
                               "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY",
                               "PR", "GU", "VI", "DC"};
const char* const kTownA[] = {"Spring", "Green", "Fair", "Oak", "Maple", "River", "Lake",
                              "Clear", "Pleasant", "Cedar", "Glen", "West", "East", "North",
                              "New", "Port", "Mount", "Rock", "Silver", "Golden"};
const char* const kTownB[] = {"field", "ville", "ton", "wood", "dale", " Falls", " Springs",
                              "burg", " City", " Heights", "port", "view", " Valley",
                              " Creek", "mont", " Park"};
const char* const kProv[] = {"NL", "NS", "PE", "NB", "QC", "ON", "MB", "SK", "AB", "BC",
                             "YT", "NT", "NU"};
const char* const kPostalFirst = "ABCEGKLMNPRSTVXY";
// UTF-8 here, unlike the US lists. A literal is split where the next letter is a hex digit, as
// before the a that follows \xA9, so that the escape ends there.
const char* const kCaTown[] = {"Montr\xC3\xA9" "al", "Qu\xC3\xA9" "bec", "Toronto", "Ottawa",
                               "Vancouver", "Calgary", "Edmonton", "Winnipeg", "Halifax",
                               "Regina", "Saskatoon", "Victoria", "St. John's", "Trois-Rivi\xC3\xA8res",
                               "Sherbrooke", "Kingston", "London", "Whitehorse"};
const char* const kCaFirst[] = {"Jean", "Marie", "Fran\xC3\xA7ois", "H\xC3\xA9l\xC3\xA8ne",
                                "Pierre", "Andr\xC3\xA9", "Sarah", "Liam", "Noah", "Emma",
                                "Olivia", "Louis", "Chlo\xC3\xA9", "Ga\xC3\xABl"};
const char* const kCaLast[] = {"Tremblay", "Gagnon", "Roy", "C\xC3\xB4t\xC3\xA9", "Bouchard",
                               "Gauthier", "Morin", "Lavoie", "Fortin", "Gagn\xC3\xA9", "Smith",
                               "Brown", "Wilson", "MacDonald", "Taylor", "Campbell"};

template <std::size_t N>
const char* pick(Rng& r, const char* const (&a)[N]) {
  return a[r.below(N)];
}

// Call signs: prefix, digit, three-letter suffix; index i maps to a distinct
// call sign through a multiplication that is a bijection of the space.
const std::vector<std::string>& us_prefixes() {
  static const std::vector<std::string> p = [] {
    // 93 prefixes: 3 single letters, 78 pairs from K, N and W, and 12 from AA to AL. us_call takes
    // their number as part of its space, so a change here gives other call signs for the same
    // indexes.
    std::vector<std::string> v = {"K", "N", "W"};
    for (char a : {'K', 'N', 'W'})
      for (char b = 'A'; b <= 'Z'; ++b) v.push_back(std::string{a, b});
    for (char b = 'A'; b <= 'L'; ++b) v.push_back(std::string{'A', b});
    return v;
  }();
  return p;
}

// Distinct for indexes below 93 * 10 * 17576 = 16345680, where 17576 is 26 cubed: the multiplier
// is a prime that does not divide the space. Quotients then split c into prefix, digit and
// letters. Index 1 gives c = 6435601: prefix 36 is NH, the digit is 6, and the remaining 2785
// spells EDD, so NH6EDD.
std::string us_call(std::uint64_t i) {
  const std::uint64_t space = us_prefixes().size() * 10 * 17576;
  std::uint64_t c = (i * 2654435761ull) % space;
  std::string s = us_prefixes()[c / (10 * 17576)];
  c %= 10 * 17576;
  s += static_cast<char>('0' + c / 17576);
  c %= 17576;
  s += static_cast<char>('A' + c / 676);
  s += static_cast<char>('A' + (c / 26) % 26);
  s += static_cast<char>('A' + c % 26);
  return s;
}

// MM/DD/YYYY with both end years included. Days stop at 28, so the date exists in any month.
// to_year must not be below from_year: one year less makes the divisor 0.
std::string date(Rng& r, int from_year, int to_year) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04u", r.below(12) + 1, r.below(28) + 1,
                from_year + r.below(static_cast<std::uint32_t>(to_year - from_year + 1)));
  return buf;
}

struct Town {
  std::string name, state, zip;
};

std::vector<Town> make_towns(Rng& r) {
  std::vector<Town> t;
  for (int i = 0; i < 3000; ++i) {
    char zip[8];
    std::snprintf(zip, sizeof zip, "%05u", 501 + r.below(99000));
    t.push_back({std::string(pick(r, kTownA)) + pick(r, kTownB), pick(r, kStates), zip});
  }
  return t;
}

// Fields by 1-based position into a line of count fields.
class Line {
 public:
  // Fields not set stay empty but are still written, so a line has its full number of separators:
  // count 18 gives 17.
  explicit Line(int count) : f_(static_cast<std::size_t>(count)) {}
  Line& set(int pos, std::string v) {
    f_[static_cast<std::size_t>(pos - 1)] = std::move(v);
    return *this;
  }
  void write(std::ofstream& out) const {
    for (std::size_t i = 0; i < f_.size(); ++i) {
      if (i) out << '|';
      out << f_[i];
    }
    out << "\r\n";
  }

 private:
  std::vector<std::string> f_;
};

// Writes the HD, EN and AM lines of one licence.
void write_licence(Rng& r, const std::vector<Town>& towns, long serial, const std::string& usi,
                   const std::string& call, const char* status, const std::string& grant,
                   std::ofstream& hd, std::ofstream& en, std::ofstream& am) {
  // Twelve letters for below(12); repeats are the weights, so T comes up in 4 of 12 draws and A in
  // 1.
  const char* const kClasses = "TTTTGGGEEEAN";
  const bool inactive = status[0] != 'A';
  std::string expire = date(r, 2026, 2036);
  Line h(51);
  // The three rows of a licence carry the same usi, file number and call sign in fields 2, 3 and
  // 5. serial is the caller's: 0 upwards in the first set, the usi itself in a daily file, so a
  // daily row for the same licence has another file number.
  h.set(1, "HD").set(2, usi).set(3, std::to_string(1000000000 + serial)).set(5, call)
      .set(6, status).set(7, r.chance(3) ? "HV" : "HA").set(8, grant).set(9, expire)
      .set(13, "N").set(14, "N").set(15, "N").set(16, "N").set(17, "N").set(18, "N")
      .set(19, "N").set(20, "N").set(43, grant).set(44, grant);
  if (inactive) h.set(10, date(r, 2000, 2026));
  h.write(hd);

  // A club has its name in field 8, type B and no licence class; a person has the parts of the
  // name in fields 9 to 12, with last name, first name and initial joined in field 8 as in Smith,
  // John A.
  const bool club = r.chance(2);
  const Town& t = towns[r.below(static_cast<std::uint32_t>(towns.size()))];
  Line e(30);
  e.set(1, "EN").set(2, usi).set(3, std::to_string(1000000000 + serial)).set(5, call)
      .set(6, "L").set(7, "L" + std::to_string(9000000 + serial));
  std::string street = std::to_string(1 + r.below(9999)) + " " + pick(r, kStreetName) + " " +
                       pick(r, kStreetKind);
  if (club) {
    e.set(8, std::string(pick(r, kTownA)) + " Amateur Radio Club").set(24, "B");
  } else {
    std::string first = pick(r, kFirst), last = pick(r, kLast);
    std::string mi = r.chance(60) ? std::string(1, static_cast<char>('A' + r.below(26))) : "";
    std::string suffix = r.chance(3) ? pick(r, kSuffix) : "";
    e.set(8, last + ", " + first + (mi.empty() ? "" : " " + mi)).set(9, first).set(10, mi)
        .set(11, last).set(12, suffix).set(24, "I");
  }
  bool box = r.chance(5);
  e.set(16, box ? "" : street).set(17, t.name).set(18, t.state)
      .set(19, r.chance(50) ? t.zip + std::to_string(1000 + r.below(9000)) : t.zip)
      .set(20, box ? std::to_string(1 + r.below(9999)) : "").set(23, "000")
      .set(25, "");
  e.write(en);

  Line a(18);
  a.set(1, "AM").set(2, usi).set(3, std::to_string(1000000000 + serial)).set(5, call)
      .set(6, club ? "" : std::string(1, kClasses[r.below(12)])).set(7, "D")
      .set(13, "N").set(14, "N");
  if (!club && r.chance(20)) a.set(16, us_call(static_cast<std::uint64_t>(5000000 + serial)));
  // A club's trustee (made without a draw, so the other fields stay as
  // they were).
  if (club) a.set(9, us_call(static_cast<std::uint64_t>(7000000 + serial))).set(18, "Trustee, A");
  a.write(am);
}

// Two history lines of one licence: its first issue, years before, and the
// grant the HD row holds (dates made without a draw).
void write_history(long serial, const std::string& usi, const std::string& call, const std::string& grant,
                   std::ofstream& hs) {
  // Built from serial, so the random sequence is untouched. Years run from 1975 to 1994, before
  // the earliest grant year of the first set, 1995; serial 25 gives 02/26/1980.
  char first[16];
  std::snprintf(first, sizeof first, "%02ld/%02ld/%04ld", 1 + serial % 12, 1 + serial % 28, 1975 + serial % 20);
  const std::string file = std::to_string(1000000000 + serial);
  hs << "HS|" << usi << "|" << file << "|" << call << "|" << first << "|LIISS\r\n";
  hs << "HS|" << usi << "|" << file << "|" << call << "|" << grant << "|SYSREN\r\n";
}

struct Outputs {
  std::ofstream hd, en, am;
  std::vector<char> bufs[3];
  bool open(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    hd.open(dir / "HD.dat", std::ios::binary);
    en.open(dir / "EN.dat", std::ios::binary);
    am.open(dir / "AM.dat", std::ios::binary);
    std::ofstream* outs[3] = {&hd, &en, &am};
    for (int i = 0; i < 3; ++i) {
      bufs[i].resize(1 << 20);
      outs[i]->rdbuf()->pubsetbuf(bufs[i].data(), static_cast<std::streamsize>(bufs[i].size()));
    }
    return hd && en && am;
  }
  // Buffered writes can fail as late as the flush, so the stream states are read after it. Callers
  // must look at this result before they report success.
  bool close() {
    hd.flush();
    en.flush();
    am.flush();
    return hd && en && am;
  }
};

}  // namespace

// Returns false with error set when a file cannot be created or written. actives may be null;
// otherwise the active licences are appended in the order made, for generate_daily_files.
bool generate_licence_files(const std::string& dir, const GenCounts& counts,
                            std::string& error, std::vector<ActiveLicence>* actives) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(dir) / "uls", ec);
  Outputs uls;
  std::ofstream ca(fs::path(dir) / "amateur_delim.txt", std::ios::binary);
  std::ofstream hs;
  std::vector<char> hs_buf(1 << 20);
  hs.rdbuf()->pubsetbuf(hs_buf.data(), static_cast<std::streamsize>(hs_buf.size()));
  hs.open(fs::path(dir) / "uls" / "HS.dat", std::ios::binary);
  if (!uls.open(fs::path(dir) / "uls") || !ca || !hs) {
    error = "cannot create the files in " + dir;
    return false;
  }
  Rng r{0x9E3779B97F4A7C15ull ^ counts.seed};
  const std::vector<Town> towns = make_towns(r);
  const long total = counts.active + counts.inactive;
  // Every third licence of the first 3 x inactive is inactive; the rest active.
  long made_active = 0, made_inactive = 0;
  for (long i = 0; i < total; ++i) {
    // Both counts are met exactly, in any proportion. With 4 active and 2 inactive, i = 2 and 5
    // are inactive; with 1 active and 2 inactive the active one is made first and the rest follow
    // as inactive, whatever i % 3 is.
    bool inactive = made_inactive < counts.inactive &&
                    (made_active >= counts.active || i % 3 == 2);
    std::string usi = std::to_string(3000000 + i);
    std::string call;
    // A shared call sign is drawn from the active licences made so far. The other inactive ones
    // take indexes from counts.active up, past those of the active licences.
    if (inactive) {
      // One in five cancelled licences had a call sign held by an active one.
      call = r.chance(20) && made_active > 0 ? us_call(static_cast<std::uint64_t>(r.below(
                                                   static_cast<std::uint32_t>(made_active))))
                                             : us_call(static_cast<std::uint64_t>(
                                                   counts.active + made_inactive));
      ++made_inactive;
    } else {
      call = us_call(static_cast<std::uint64_t>(made_active));
      ++made_active;
      if (actives) actives->push_back({3000000 + i, call});
    }
    // Of the inactive ones about 60 percent get C, 32 percent E (80 percent of the remaining 40)
    // and 8 percent T.
    const char* status = inactive ? (r.chance(60) ? "C" : r.chance(80) ? "E" : "T") : "A";
    const std::string grant = date(r, 1995, 2026);
    write_licence(r, towns, i, usi, call, status, grant, uls.hd, uls.en, uls.am);
    write_history(i, usi, call, grant, hs);
  }
  // hs_buf is destroyed before hs, so what it holds must be written out here.
  hs.flush();
  if (!uls.close() || !hs) {
    error = "write error in " + dir;
    return false;
  }

  ca << "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;"
        "qual_c;qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;"
        "club_postal_code\r\n";
  const char* const kCaPrefix[] = {"VE1", "VE2", "VE3", "VE4", "VE5", "VE6", "VE7", "VE8",
                                   "VE9", "VA1", "VA2", "VA3", "VA4", "VA5", "VA6", "VA7",
                                   "VO1", "VO2", "VY0", "VY1", "VY2"};
  for (long i = 0; i < counts.canadian; ++i) {
    // The same multiplication over 21 prefixes, digit included: 369096 call signs, so more
    // Canadian rows than that would repeat some.
    std::uint64_t c = (static_cast<std::uint64_t>(i) * 2654435761ull) % (21 * 17576);
    std::string call = kCaPrefix[c / 17576];
    c %= 17576;
    call += static_cast<char>('A' + c / 676);
    call += static_cast<char>('A' + (c / 26) % 26);
    call += static_cast<char>('A' + c % 26);
    char postal[8];
    std::snprintf(postal, sizeof postal, "%c%u%c %u%c%u", kPostalFirst[r.below(16)], r.below(10),
                  static_cast<int>('A' + r.below(26)), r.below(10),
                  static_cast<int>('A' + r.below(26)), r.below(10));
    std::string street = std::to_string(1 + r.below(9999)) + " " + pick(r, kStreetName) + " " +
                         pick(r, kStreetKind);
    const char* prov = r.chance(2) ? "" : pick(r, kProv);
    // Both shapes fill the 18 columns of the header. A club row has 12 separators after the call
    // sign, which puts its name in column 13; a person's row ends in empty club columns.
    if (r.chance(2)) {
      ca << call << ";;;;;;;;;;;;" << pick(r, kTownA) << " Amateur Radio;Club;" << street << ";"
         << pick(r, kCaTown) << ";" << pick(r, kProv) << ";" << postal << "\r\n";
    } else {
      ca << call << ";" << pick(r, kCaFirst) << ";" << pick(r, kCaLast) << ";" << street << ";"
         << pick(r, kCaTown) << ";" << prov << ";" << postal << ";A;B;;D;;;;;;;\r\n";
    }
  }
  ca.flush();
  if (!ca) {
    error = "write error in " + dir;
    return false;
  }
  return true;
}

bool generate_daily_files(const std::string& dir, const std::vector<ActiveLicence>& actives,
                          int days, long changed, std::uint32_t seed, std::string& error) {
  namespace fs = std::filesystem;
  Rng r{0xD1B54A32D192ED03ull ^ seed};
  const std::vector<Town> towns = make_towns(r);
  // Runs on across the days, so a licence new on day 2 gets another usi and call sign than those
  // of day 1.
  long next_new = 0;
  for (int day = 1; day <= days; ++day) {
    Outputs out;
    fs::path d = fs::path(dir) / ("daily" + std::to_string(day));
    if (!out.open(d)) {
      error = "cannot create the files in " + d.string();
      return false;
    }
    const std::string grant = "12/" + std::to_string(20 + day % 10) + "/2026";
    std::unordered_set<std::uint32_t> today;
    for (long k = 0; k < changed; ++k) {
      // One draw settles the kind: below 15 is a new licence, 15 to 29 a cancellation, 30 and up a
      // renewal or change, so about 15, 15 and 70 percent.
      std::uint32_t kind = r.below(100);
      if (kind < 15 || actives.empty()) {  // a new licence under a new call sign
        // New licences count from 8000000, clear of the 3000000 + i of the first set while that
        // has at most 5000000 licences.
        long serial = 8000000 + next_new;
        write_licence(r, towns, serial, std::to_string(serial),
                      us_call(static_cast<std::uint64_t>(6000000 + next_new)), "A", grant, out.hd,
                      out.en, out.am);
        ++next_new;
        continue;
      }
      // Each licence at most once a day, as in a real daily file.
      std::uint32_t pick_at;
      // Draws again while the licence was taken today and untaken ones remain. Once today holds
      // them all, the second test ends the loop, and a licence may then come up twice; without it
      // the loop would not end.
      do {
        pick_at = r.below(static_cast<std::uint32_t>(actives.size()));
      } while (!today.insert(pick_at).second && today.size() < actives.size());
      const ActiveLicence& a = actives[pick_at];
      // A renewal or new address (all three rows) or a cancellation.
      write_licence(r, towns, a.usi, std::to_string(a.usi), a.call, kind < 30 ? "C" : "A", grant,
                    out.hd, out.en, out.am);
    }
    if (!out.close()) {
      error = "write error in " + d.string();
      return false;
    }
  }
  return true;
}

}  // namespace tev::bench
