// Answers an HTTP cache can hold: the real tevhttpd over a real TEVAPI,
// the ETag of the service's load (changed by a reload, the same without
// one), If-None-Match answered 304, and max-age from --max-age (0:
// no-store, no tag).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "httpd/cache_tag.h"
#include "tests/httpd/httpd_fixture.h"

namespace httpd_test {
namespace {

class CacheTest : public proc_test::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(proc_test::write_set(http_set(), data_.path));
    ASSERT_NO_FATAL_FAILURE(install({data_.path}));
  }
  void TearDown() override {
    if (server_.pid() > 0) {
      EXPECT_EQ(server_.stop(), 0);
    }
    ProcessTest::TearDown();
  }
  // Starts the server, the load asked for every 50 ms, and waits (bounded)
  // for its first tag.
  void start(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--load-check-ms", "50"});
    ASSERT_TRUE(server_.start(args)) << server_.log();
  }
  std::string tag_of(const std::string& target) {
    const long long end = proc_test::now_ms() + 10000;
    for (;;) {
      HttpAnswer a = http_get(server_.port(), target);
      if (a.headers.count("etag") > 0 || proc_test::now_ms() > end) return a.headers["etag"];
      usleep(20000);
    }
  }
  // The tag once it differs from old, within a bound; old when it never does.
  std::string tag_other_than(const std::string& old, const std::string& target) {
    const long long end = proc_test::now_ms() + 10000;
    std::string tag = old;
    while (tag == old && proc_test::now_ms() < end) {
      usleep(20000);
      tag = http_get(server_.port(), target).headers["etag"];
    }
    return tag;
  }
  HttpdProcess server_;
};

// The look-up answers each get the tag and max-age; errors, the page, the
// service's info (the page's banner says from it whether the service runs)
// and the callbook endpoints stay no-store.
TEST_F(CacheTest, LookupAnswersCarryTheTagAndMaxAge) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string tag = tag_of("/api/v1/call/K1ABC");
  ASSERT_FALSE(tag.empty()) << server_.log();
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(tag.back(), '"');
  for (const char* target : {"/api/v1/call/K1ABC", "/v1/W1AW/json/x", "/v1/K1ABC/xml/x", "/v1/K9ZZZ/xml/x",
                             "/api/v1/xref/KA1ABC", "/api/v1/town?city=HARTFORD&state=CT"}) {
    HttpAnswer a = http_get(server_.port(), target);
    EXPECT_EQ(a.status, 200) << target;
    EXPECT_EQ(a.headers["etag"], tag) << target;
    EXPECT_EQ(a.headers["cache-control"], "max-age=300") << target;
  }
  struct Case {
    const char* target;
    long status;
  };
  for (const Case& c : {Case{"/api/v1/call/K9ZZZ", 404}, Case{"/api/v1/call/!!", 400}, Case{"/nothing", 404},
                        Case{"/", 200}, Case{"/tev.js", 200}, Case{"/xml.php?u=a&p=b", 200},
                        Case{"/api/v1/info", 200}}) {
    HttpAnswer a = http_get(server_.port(), c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.headers.count("etag"), 0u) << c.target;
    EXPECT_EQ(a.headers["cache-control"], "no-store") << c.target;
  }
}

TEST_F(CacheTest, IfNoneMatchWithTheTagAnswers304WithoutABody) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string tag = tag_of("/api/v1/call/K1ABC");
  ASSERT_FALSE(tag.empty()) << server_.log();
  struct Case {
    std::string if_none_match;
    long status;
  };
  const Case cases[] = {
      {tag, 304},
      {"W/" + tag, 304},
      {"\"other\", " + tag, 304},
      {"*", 304},
      {"\"other\"", 200},
      {tag.substr(0, tag.size() - 2) + "\"", 200},
  };
  for (const char* target : {"/api/v1/call/K1ABC", "/v1/W1AW/json/x", "/api/v1/town?city=HARTFORD&state=CT"}) {
    for (const Case& c : cases) {
      HttpAnswer a = http_get(server_.port(), target, "GET", {"If-None-Match: " + c.if_none_match});
      EXPECT_EQ(a.status, c.status) << target << " " << c.if_none_match;
      EXPECT_EQ(a.headers["etag"], tag) << target << " " << c.if_none_match;
      EXPECT_EQ(a.headers["cache-control"], "max-age=300") << target;
      EXPECT_EQ(a.body.empty(), c.status == 304) << target << " " << c.if_none_match;
    }
  }
  // An error answer is never 304, whatever the client holds.
  HttpAnswer e = http_get(server_.port(), "/api/v1/call/K9ZZZ", "GET", {"If-None-Match: *"});
  EXPECT_EQ(e.status, 404);
}

TEST_F(CacheTest, TheTagChangesWithEachReloadAndOnlyThen) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string first = tag_of("/api/v1/call/K1ABC");
  ASSERT_FALSE(first.empty()) << server_.log();
  // Many periods of the load check without a reload: the same tag.
  usleep(500000);
  EXPECT_EQ(http_get(server_.port(), "/api/v1/call/K1ABC").headers["etag"], first);
  // The very same set again, by SIGHUP: label and description alike, yet
  // another load and another tag; a client holding the old one gets the
  // answer anew.
  pid_t pid = proc_test::service_pid(runtime_.path);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  const std::string second = tag_other_than(first, "/api/v1/call/K1ABC");
  EXPECT_NE(second, first);
  HttpAnswer a = http_get(server_.port(), "/api/v1/call/K1ABC", "GET", {"If-None-Match: " + first});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.headers["etag"], second);
  // And again: each reload a tag of its own.
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  const std::string third = tag_other_than(second, "/api/v1/call/K1ABC");
  EXPECT_NE(third, second);
  EXPECT_NE(third, first);
}

TEST_F(CacheTest, MaxAgeFromTheOptionAndZeroIsNoStore) {
  struct Case {
    const char* max_age;
    const char* cache_control;
    bool tagged;
  };
  for (const Case& c : {Case{"60", "max-age=60", true}, Case{"0", "no-store", false}}) {
    ASSERT_NO_FATAL_FAILURE(start({"--max-age", c.max_age}));
    if (c.tagged) {
      ASSERT_FALSE(tag_of("/api/v1/call/K1ABC").empty()) << server_.log();
    }
    HttpAnswer a = http_get(server_.port(), "/api/v1/call/K1ABC", "GET", {"If-None-Match: *"});
    EXPECT_EQ(a.headers["cache-control"], c.cache_control) << c.max_age;
    EXPECT_EQ(a.headers.count("etag") > 0, c.tagged) << c.max_age;
    EXPECT_EQ(a.status, c.tagged ? 304 : 200) << c.max_age;
    EXPECT_EQ(server_.stop(), 0);
  }
}

TEST(CacheTag, NoneMatchReadsTheListOfTags) {
  const std::string tag = tev::httpd::load_tag(0x1234, 2);
  EXPECT_NE(tag, tev::httpd::load_tag(0x1234, 3));
  EXPECT_NE(tag, tev::httpd::load_tag(0x1235, 2));
  struct Case {
    const char* header;
    bool match;
  };
  const std::string quoted = tag;
  const std::string list = "\"a\",\t" + tag + " , \"b\"";
  const std::string weak = "W/" + tag;
  for (const Case& c : {Case{quoted.c_str(), true}, Case{list.c_str(), true}, Case{weak.c_str(), true},
                        Case{" * ", true}, Case{"", false}, Case{",,,", false}, Case{"\"a\"", false},
                        Case{"W/", false}, Case{nullptr, false}}) {
    EXPECT_EQ(tev::httpd::none_match(c.header, tag), c.match) << (c.header ? c.header : "(none)");
  }
  EXPECT_FALSE(tev::httpd::none_match("*", ""));
}

}  // namespace
}  // namespace httpd_test
