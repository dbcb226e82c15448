// The pieces of the XML callbook endpoints: the bounded parameter reader,
// the log's form of a target, XML escaping of bytes that are not UTF-8,
// the users file and crypt(3) logins, and the session keys' lifetime and
// bound.
#include <gtest/gtest.h>

#include <set>

#include "httpd/callbook_logins.h"
#include "httpd/callbook_query.h"
#include "httpd/hamdb.h"

namespace tev::httpd {
namespace {

// Each text goes through parse_callbook_query on its own, and the verdict and the message are both
// compared; the parameters are compared only for a text that was taken.
TEST(CallbookQuery, ReadsBothSeparatorsAndRefusesWhatBreaksABound) {
  struct Case {
    std::string text;
    std::string error;  // "" when taken
    std::vector<std::pair<std::string, std::string>> params;
  };
  // Empty pieces between separators are skipped, so ;;&s=1;; holds one parameter. A value may have
  // 256 characters but not 257; %4 is an escape cut short, and %00 would decode to a NUL byte. S
  // after s counts as a repeat, and the message quotes the later spelling.
  const std::vector<Case> cases = {
      {"username=me;password=x&agent=a", "", {{"username", "me"}, {"password", "x"}, {"agent", "a"}}},
      {"callsign=K1ABC%2FP&prg=my+logger", "", {{"callsign", "K1ABC/P"}, {"prg", "my logger"}}},
      {";;&s=1;;", "", {{"s", "1"}}},
      {"flag", "", {{"flag", ""}}},
      {"", "", {}},
      {"a=%zz", "malformed parameter", {}},
      {"a=%4", "malformed parameter", {}},
      {"a=%00", "malformed parameter", {}},
      {"=1", "parameter without a name", {}},
      {"s=1;S=2", "parameter repeated: S", {}},
      {"s=" + std::string(256, 'k'), "", {{"s", std::string(256, 'k')}}},
      {"s=" + std::string(257, 'k'), "parameter too long", {}},
      {"s=" + std::string(10000, 'k'), "parameter too long", {}},
      {std::string(33, 'n') + "=1", "parameter too long", {}},
  };
  for (const Case& c : cases) {
    CallbookQuery q;
    std::string error;
    bool ok = parse_callbook_query(c.text, &q, &error);
    EXPECT_EQ(ok, c.error.empty()) << c.text.substr(0, 60);
    EXPECT_EQ(error, c.error) << c.text.substr(0, 60);
    if (ok) {
      EXPECT_EQ(q.params, c.params) << c.text.substr(0, 60);
    }
  }
  std::string many;
  // The loop runs up to and including callbook_max_params, so the text holds one parameter more
  // than the bound.
  for (std::size_t i = 0; i <= callbook_max_params; ++i) many += "p" + std::to_string(i) + "=1;";
  CallbookQuery q;
  std::string error;
  EXPECT_FALSE(parse_callbook_query(many, &q, &error));
  EXPECT_EQ(error, "too many parameters");
  // The refused parse still leaves in q what it read before the bound, p3 among it.
  EXPECT_EQ(q.get("P3").value_or(""), "1") << "names compare without regard to case";
}

// A name is decoded before it is compared, so %70 counts as p and its value is hidden; a name that
// cannot be decoded has its value hidden too. Names and separators stay as they were written.
TEST(CallbookQuery, LogLeavesOutPasswords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/xml/current/?username=me;password=hunter2;agent=a", "/xml/current/?username=me;password=*;agent=a"},
      {"/xml.php?u=me&p=hunter2", "/xml.php?u=me&p=*"},
      {"/xml.php?u=me&P=hunter2&Password=x", "/xml.php?u=me&P=*&Password=*"},
      {"/xml.php?u=me&%70=hunter2", "/xml.php?u=me&%70=*"},
      {"/xml.php?u=me&%zz=hunter2", "/xml.php?u=me&%zz=*"},
      {"/xml.php?id=1&callsign=W1AW", "/xml.php?id=1&callsign=W1AW"},
      {"/v1/W1AW/json/x", "/v1/W1AW/json/x"},
  };
  for (const auto& [target, logged] : cases) EXPECT_EQ(without_passwords(target), logged) << target;
}

// Each offending byte becomes a U+FFFD of its own (EF BF BD): the three bytes ED A0 80 give three
// of them. The control byte 01 is dropped without a replacement, while the tab stays.
TEST(XmlEscape, ReplacesWhatIsNotUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A&B <c> \"d\" 'e'", "A&amp;B &lt;c&gt; &quot;d&quot; &apos;e&apos;"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf\xEF\xBF\xBD"},                      // Latin-1
      {"\xC3", "\xEF\xBF\xBD"},                            // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFE
      {"\xF0\x9F\x93\xBB", "\xF0\x9F\x93\xBB"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {std::string("a\x01\tb", 4), "a\tb"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xml_escape(in), out) << in;
}

TEST(CallbookLogins, UsersFileAndCrypt) {
  std::string alice = hash_password("correct horse");
  ASSERT_FALSE(alice.empty());
  EXPECT_EQ(alice[0], '$');
  EXPECT_NE(hash_password("correct horse"), alice) << "each hash its own salt";
  CallbookLogins l;
  std::string error;
  // The text mixes a comment, an empty line and a CRLF ending; the CR must not count as part of
  // alice's hash, or her login below would fail.
  ASSERT_TRUE(l.parse("# users\n\nalice:" + alice + "\r\nbob:" + hash_password("pw") + "\n", "users", &error)) << error;
  EXPECT_EQ(l.users(), 2u);
  EXPECT_TRUE(l.accepts("alice", "correct horse"));
  EXPECT_FALSE(l.accepts("alice", "correct hors"));
  EXPECT_FALSE(l.accepts("alice", ""));
  EXPECT_FALSE(l.accepts("bob", "correct horse"));
  EXPECT_TRUE(l.accepts("bob", "pw"));
  EXPECT_FALSE(l.accepts("carol", "pw"));
  EXPECT_TRUE(CallbookLogins::open().accepts("anyone", "anything"));

  // The messages begin with the name passed to parse and count lines from 1. The repeated user
  // carries a well-formed hash, so that only the name can be what is refused.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"alice\n", "users: line 1: not user:hash"},
      {":$6$x$y\n", "users: line 1: not user:hash"},
      {"alice:secret\n", "users: line 1: the hash is not in crypt(3)'s form (tevhttpd --hash-password makes one)"},
      {"a:" + alice + "\na:" + alice + "\n", "users: line 2: user a named twice"},
      {"# none\n", "users: no users"},
  };
  for (const auto& [text, message] : bad) {
    CallbookLogins b;
    EXPECT_FALSE(b.parse(text, "users", &error)) << text;
    EXPECT_EQ(error, message) << text;
  }
  // A hash libcrypt cannot read takes no password.
  CallbookLogins odd;
  ASSERT_TRUE(odd.parse("x:$zz$nonsense\n", "users", &error));
  EXPECT_FALSE(odd.accepts("x", ""));
  // The stored text must not serve as its own password when crypt(3) fails on it.
  EXPECT_FALSE(odd.accepts("x", "$zz$nonsense"));
  CallbookLogins missing;
  EXPECT_FALSE(missing.load("/nonexistent/users", &error));
  EXPECT_EQ(error.rfind("/nonexistent/users: ", 0), 0u);
}

TEST(SessionKeys, RandomTimedAndBounded) {
  using std::chrono::seconds;
  // Keys live 60 seconds and at most 3 are held; the time is passed into each call, so the test
  // needs no waiting.
  SessionKeys keys(seconds(60), 3);
  auto t0 = SessionKeys::Clock::time_point{} + seconds(1000);
  std::set<std::string> made;
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    std::string k = keys.make(t0 + seconds(i));
    ASSERT_EQ(k.size(), session_key_chars);
    EXPECT_EQ(k.find_first_not_of("0123456789abcdef"), std::string::npos);
    made.insert(k);
    order.push_back(k);
  }
  EXPECT_EQ(made.size(), 4u);
  EXPECT_EQ(keys.held(), 3u);
  EXPECT_FALSE(keys.valid(order[0], t0 + seconds(5))) << "the oldest went first";
  EXPECT_TRUE(keys.valid(order[1], t0 + seconds(5)));
  // Made at t0+3, so it lasts until t0+63; order[1], made at t0+1, is expected to be refused at
  // exactly t0+61.
  EXPECT_TRUE(keys.valid(order[3], t0 + seconds(62)));
  EXPECT_FALSE(keys.valid(order[1], t0 + seconds(61))) << "its lifetime ran out";
  EXPECT_FALSE(keys.valid(std::string(10000, 'a'), t0));
  EXPECT_FALSE(keys.valid("", t0));
  // Expired keys are dropped when the next is made.
  keys.make(t0 + seconds(200));
  // The last of the older keys ended at t0+63, so at t0+200 only the new one is left.
  EXPECT_EQ(keys.held(), 1u);
}

}  // namespace
}  // namespace tev::httpd
