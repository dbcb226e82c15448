#include "httpd/callbook_logins.h"

#include <crypt.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/random_bytes.h"

namespace tev::httpd {

CallbookLogins CallbookLogins::open() {
  CallbookLogins l;
  l.open_ = true;
  return l;
}

bool CallbookLogins::load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    *error = path + ": cannot be read";
    return false;
  }
  return parse(text.str(), path, error);
}

bool CallbookLogins::parse(const std::string& text, const std::string& path, std::string* error) {
  open_ = false;
  hashes_.clear();
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::size_t colon = line.find(':');
    std::string where = path + ": line " + std::to_string(n) + ": ";
    if (colon == std::string::npos || colon == 0) {
      *error = where + "not user:hash";
      return false;
    }
    std::string user = line.substr(0, colon), hash = line.substr(colon + 1);
    if (hash.size() < 4 || hash[0] != '$') {
      *error = where + "the hash is not in crypt(3)'s form (tevhttpd --hash-password makes one)";
      return false;
    }
    if (!hashes_.emplace(user, hash).second) {
      *error = where + "user " + user + " named twice";
      return false;
    }
  }
  if (hashes_.empty()) {
    *error = path + ": no users";
    return false;
  }
  return true;
}

bool CallbookLogins::accepts(const std::string& user, const std::string& password) const {
  if (open_) return true;
  auto it = hashes_.find(user);
  if (it == hashes_.end()) return false;
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* made = crypt_r(password.c_str(), it->second.c_str(), data.get());
  // A failed crypt_r answers null or a text beginning with '*'.
  if (made == nullptr || made[0] == '*') return false;
  std::size_t len = std::strlen(made);
  if (len != it->second.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < len; ++i) diff |= static_cast<unsigned char>(made[i] ^ it->second[i]);
  return diff == 0;
}

std::string hash_password(const std::string& password) {
  for (const char* prefix : {"$y$", "$6$"}) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // A null random source: libcrypt takes its own from the system's.
    if (crypt_gensalt_rn(prefix, 0, nullptr, 0, salt, sizeof salt) == nullptr) continue;
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* made = crypt_r(password.c_str(), salt, data.get());
    if (made != nullptr && made[0] == '$') return made;
  }
  return "";
}

std::string SessionKeys::make(Clock::time_point now) {
  unsigned char bits[session_key_chars / 2];
  if (!platform::random_bytes(bits, sizeof bits)) return "";
  static const char digits[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bits) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  std::lock_guard<std::mutex> lock(mutex_);
  drop_expired(now);
  while (keys_.size() >= max_ && !order_.empty()) {
    keys_.erase(order_.front());
    order_.pop_front();
  }
  keys_[key] = now;
  order_.push_back(key);
  return key;
}

bool SessionKeys::valid(const std::string& key, Clock::time_point now) {
  if (key.size() != session_key_chars) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = keys_.find(key);
  return it != keys_.end() && now - it->second < lifetime_;
}

std::size_t SessionKeys::held() {
  std::lock_guard<std::mutex> lock(mutex_);
  return keys_.size();
}

void SessionKeys::drop_expired(Clock::time_point now) {
  while (!order_.empty()) {
    auto it = keys_.find(order_.front());
    if (it != keys_.end() && now - it->second < lifetime_) break;
    if (it != keys_.end()) keys_.erase(it);
    order_.pop_front();
  }
}

}  // namespace tev::httpd
