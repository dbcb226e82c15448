// The runtime's std::string (dos/include/string): a fixed buffer, cut at its
// capacity.
#include <cstring>
#include <string>

namespace std {
namespace {

bool in_set(const char* set, char c) {
  for (; *set != '\0'; ++set) {
    if (*set == c) return true;
  }
  return false;
}

}  // namespace

string::string(const char* s) { assign(s, strlen(s), false); }
string::string(const char* s, size_t n) { assign(s, n, false); }
string::string(size_t n, char c) {
  text_[0] = '\0';
  append(n, c);
}
string::string(const string& o) { assign(o.text_, o.size_, o.cut_); }

string& string::operator=(const string& o) {
  if (this != &o) assign(o.text_, o.size_, o.cut_);
  return *this;
}

string& string::operator=(const char* s) {
  assign(s, strlen(s), false);
  return *this;
}

void string::assign(const char* s, size_t n, bool cut) {
  cut_ = cut;
  if (n > kStringCapacity) {
    n = kStringCapacity;
    cut_ = true;
  }
  memmove(text_, s, n);
  size_ = static_cast<unsigned char>(n);
  text_[n] = '\0';
}

void string::clear() {
  size_ = 0;
  text_[0] = '\0';
  cut_ = false;
}

void string::push_back(char c) { append(1, c); }

void string::pop_back() {
  if (size_ > 0) text_[--size_] = '\0';
}

void string::resize(size_t n, char c) {
  if (n <= size_) {
    size_ = static_cast<unsigned char>(n);
    text_[n] = '\0';
  } else {
    append(n - size_, c);
  }
}

string& string::append(const char* s, size_t n) {
  size_t room = kStringCapacity - size_;
  if (n > room) {
    n = room;
    cut_ = true;
  }
  memmove(text_ + size_, s, n);
  size_ = static_cast<unsigned char>(size_ + n);
  text_[size_] = '\0';
  return *this;
}

string& string::append(size_t n, char c) {
  size_t room = kStringCapacity - size_;
  if (n > room) {
    n = room;
    cut_ = true;
  }
  memset(text_ + size_, c, n);
  size_ = static_cast<unsigned char>(size_ + n);
  text_[size_] = '\0';
  return *this;
}

string& string::operator+=(const string& o) {
  if (o.cut_) cut_ = true;
  return append(o.text_, o.size_);
}
string& string::operator+=(const char* s) { return append(s, strlen(s)); }
string& string::operator+=(char c) { return append(1, c); }

string string::substr(size_t pos, size_t n) const {
  if (pos > size_) pos = size_;
  if (n > size_ - pos) n = size_ - pos;
  return string(text_ + pos, n);
}

int string::compare(size_t pos, size_t n, const char* s) const { return strcmp(substr(pos, n).text_, s); }

size_t string::find(char c, size_t from) const {
  for (size_t i = from; i < size_; ++i) {
    if (text_[i] == c) return i;
  }
  return npos;
}

size_t string::find(const char* s, size_t from) const {
  size_t n = strlen(s);
  for (size_t i = from; i + n <= size_; ++i) {
    if (memcmp(text_ + i, s, n) == 0) return i;
  }
  return npos;
}

size_t string::find_first_of(const char* set, size_t from) const {
  for (size_t i = from; i < size_; ++i) {
    if (in_set(set, text_[i])) return i;
  }
  return npos;
}

size_t string::find_last_of(const char* set) const {
  for (size_t i = size_; i > 0; --i) {
    if (in_set(set, text_[i - 1])) return i - 1;
  }
  return npos;
}

size_t string::find_last_of(char c) const {
  char set[2] = {c, '\0'};
  return find_last_of(set);
}

string& string::erase(size_t pos, size_t n) {
  if (pos > size_) return *this;
  if (n > size_ - pos) n = size_ - pos;
  memmove(text_ + pos, text_ + pos + n, size_ - pos - n + 1);
  size_ = static_cast<unsigned char>(size_ - n);
  return *this;
}

string& string::insert(size_t pos, size_t n, char c) {
  string rest = substr(pos);
  resize(pos);
  append(n, c);
  return *this += rest;
}

string& string::replace(size_t pos, size_t n, const char* s) {
  string rest = substr(pos + n);
  resize(pos);
  *this += s;
  return *this += rest;
}

string operator+(const string& a, const string& b) {
  string r = a;
  return r += b;
}
string operator+(const string& a, const char* b) {
  string r = a;
  return r += b;
}
string operator+(const char* a, const string& b) {
  string r = a;
  return r += b;
}
string operator+(const string& a, char b) {
  string r = a;
  return r += b;
}
bool operator==(const string& a, const string& b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size()) == 0;
}
bool operator==(const string& a, const char* b) { return strcmp(a.c_str(), b) == 0; }
bool operator<(const string& a, const string& b) { return strcmp(a.c_str(), b.c_str()) < 0; }

}  // namespace std
