// Who may use the callbook endpoints, and the session keys they get.
//
// Logins: with open() any user name and password are taken (a server
// bound to the loopback, or one started with --callbook-open); otherwise
// only those of a users file, one "user:hash" a line, the hash in
// crypt(3)'s form (yescrypt "$y$..." or SHA-512 "$6$..."), checked with
// crypt_r. Blank lines and lines beginning with '#' are skipped. Passwords
// are never kept or logged.
//
// Session keys: 128 random bits from the system's random source, written
// as 32 hexadecimal digits; each valid for a set lifetime from its
// making; at most a set number held (making one more drops the oldest);
// held only in memory, so a restart loses them.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace tev::httpd {

class CallbookLogins {
 public:
  // Any login.
  static CallbookLogins open();
  // The logins of a users file; false with "PATH: line N: why" or
  // "PATH: why" in error.
  bool load(const std::string& path, std::string* error);
  // Reads the text of a users file (path names it in messages).
  bool parse(const std::string& text, const std::string& path, std::string* error);

  bool accepts(const std::string& user, const std::string& password) const;
  bool is_open() const { return open_; }
  std::size_t users() const { return hashes_.size(); }

 private:
  bool open_ = false;
  std::map<std::string, std::string> hashes_;
};

// A crypt(3) hash of password with a fresh salt, yescrypt when libcrypt
// has it, else SHA-512; "" when none can be made.
std::string hash_password(const std::string& password);

class SessionKeys {
 public:
  using Clock = std::chrono::steady_clock;
  SessionKeys(Clock::duration lifetime, std::size_t max_keys) : lifetime_(lifetime), max_(max_keys) {}

  // A new key, or "" when the random source failed.
  std::string make(Clock::time_point now = Clock::now());
  // True while key was made here and its lifetime has not run out.
  bool valid(const std::string& key, Clock::time_point now = Clock::now());
  std::size_t held();

 private:
  void drop_expired(Clock::time_point now);
  Clock::duration lifetime_;
  std::size_t max_;
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> keys_;  // key: when made
  std::deque<std::string> order_;                  // oldest first
};

constexpr std::size_t session_key_chars = 32;

}  // namespace tev::httpd
