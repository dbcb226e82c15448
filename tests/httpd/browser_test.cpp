// The page in a real browser: Debian's chromium, headless, driven through
// chromedriver's WebDriver API. It loads the page, types a call sign and
// reads the record shown, follows a linked call, runs a name search and a
// town listing with its pages, all by keyboard; checks the page fits a
// phone's width and says so when the service is down; and saves
// screenshots in the test's output directory. Skipped when chromium or
// chromedriver is not installed.
#include <gtest/gtest.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/httpd/httpd_fixture.h"
#include "tests/support/files.h"

namespace httpd_test {
namespace {

using json = nlohmann::json;

// Drives the page through a chain of two processes: Driver starts chromedriver, which starts the
// browser, and each page action becomes one blocking HTTP request whose JSON reply is parsed by
// call(). The Browser fixture brings up the base fixture's server first, then the driver, and
// takes them down in the reverse order. The page fills itself in by script after it has loaded, so
// the tests poll with wait_for() for a text that only the new state can show, and only then read
// the other fields without waiting.
const char* const chromium = "/usr/bin/chromium";
const char* const chromedriver = "/usr/bin/chromedriver";
// The WebDriver standard fixes this key: an element reference is an object holding its id under
// this name.
const char* const element_key = "element-6066-11e4-a52e-4f735466cecf";
// WebDriver sets aside private-use code points for keys that have no character; this is the UTF-8
// form of the one for Enter.
const char* const enter_key = "\xEE\x80\x87";  // U+E007

// libcurl's write callback. The data has no terminating zero, so the length is passed on, and any
// return other than size * n would make libcurl abort the transfer.
std::size_t collect(char* p, std::size_t size, std::size_t n, void* cls) {
  static_cast<std::string*>(cls)->append(p, size * n);
  return size * n;
}

// Collects six bits per character and writes a byte as soon as eight are there. bits is the number
// of collected bits less eight, so it starts at -8. For "TWFu" the values are 19, 22, 5 and 46:
// after W bits is 4 and 1238 >> 4 gives 77, 'M'; F and u then give 'a' and 'n'. Padding and line
// breaks match no range and are skipped.
std::string base64_decode(const std::string& in) {
  std::string out;
  int val = 0, bits = -8;
  for (char ch : in) {
    int d;
    if (ch >= 'A' && ch <= 'Z') d = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') d = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') d = ch - '0' + 52;
    else if (ch == '+') d = 62;
    else if (ch == '/') d = 63;
    else continue;
    val = (val << 6) | d;
    bits += 6;
    if (bits >= 0) {
      // The mask drops the higher bits, which belong to bytes already written.
      out += static_cast<char>((val >> bits) & 0xFF);
      bits -= 8;
    }
  }
  return out;
}

// Whether a TCP port is free on a loopback address; a machine without IPv6
// counts as free there (chromedriver then listens on IPv4 alone).
bool port_free(int family, int port) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Only a missing IPv6 counts as free; an IPv4 socket that cannot be made does not.
  if (fd < 0) return family == AF_INET6;
  bool ok;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    // A kernel can know IPv6 and still have no ::1 configured; bind then fails with EADDRNOTAVAIL,
    // which says nothing against the port. errno is read here, before close() can change it.
    ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EADDRNOTAVAIL;
  }
  close(fd);
  return ok;
}

// The port chromedriver listens on. With --port=0 it takes a number that is
// free on one loopback address and then binds the other with it, which
// fails now and then while other tests hold ports of the kernel's own range
// (every server here binds port 0). So the number is chosen here, below that
// range, where no other test's socket lands, free on both addresses, and
// different for each test process.
int driver_port() {
  constexpr int low = 20000, span = 9000;
  // The process id picks the starting point, and the search wraps round within 20000 to 28999.
  // Process 12345 starts at 23345 and, if all above are taken, goes on from 20000 at k = 5655.
  const int start = static_cast<int>(getpid() % span);
  for (int k = 0; k < span; ++k) {
    const int port = low + (start + k) % span;
    if (port_free(AF_INET, port) && port_free(AF_INET6, port)) return port;
  }
  return 0;
}

// chromedriver as a child process, and one browser session through it.
class Driver {
 public:
  // Also ends a chromedriver whose start() failed halfway. The body runs before the members are
  // destroyed, so the browser is told to quit while profile_ still exists.
  ~Driver() { quit(); }

  // Returns true once a session is open. On false a child may still be running, which quit() ends;
  // why is filled in for a chromedriver that did not come up and for a refused session.
  bool start(std::string* why) {
    const std::string port_option = "--port=" + std::to_string(driver_port());
    int out[2];
    // Both ends close on exec, but the copies dup2() makes do not carry the flag, so chromedriver
    // keeps just its standard output and error on the pipe.
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      execl(chromedriver, chromedriver, port_option.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl() fails. _exit() leaves without running the test process's exit
      // handlers or flushing its copied buffers.
      _exit(127);
    }
    // The parent must give up its write end, or read() below would never report the end of the
    // output when the child dies early.
    close(out[1]);
    std::string text;
    const std::string mark = "started successfully on port ";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The full stop after the number has to be there too: one read may end in the middle of the
    // port, and "2334" of "23345." would be taken for the whole.
    while (text.find(mark) == std::string::npos || text.find('.', text.find(mark) + mark.size()) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) break;
      pollfd p{out[0], POLLIN, 0};
      // The short poll lets the loop come back to the deadline while chromedriver prints nothing.
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[512];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    std::size_t at = text.find(mark);
    if (at == std::string::npos) {
      *why = "chromedriver did not start: " + text;
      return false;
    }
    // atoi() stops at the full stop. The port is taken from the output rather than from the
    // option, so it is right for --port=0 as well, which driver_port() asks for when it finds
    // nothing free.
    port_ = std::atoi(text.c_str() + at + mark.size());

    json args = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile_.path,
                 "--window-size=1100,900"};
    // Chromium refuses to run as root with its sandbox on, as in many containers.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    json caps = {{"capabilities",
                  {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", {{"binary", chromium}, {"args", args}}}}}}}};
    json r = call("POST", "/session", caps);
    // A failed transfer gives a discarded value, for which contains() is false, so this covers an
    // unreachable driver as well as a refused session.
    if (!r.contains("value") || !r["value"].contains("sessionId")) {
      *why = "no browser session: " + r.dump();
      return false;
    }
    session_ = r["value"]["sessionId"];
    return true;
  }

  // Closes the session before the driver, so that chromedriver is still there to shut the browser
  // down. Both members are reset, so a second call, as from the destructor after TearDown(), does
  // nothing.
  void quit() {
    if (!session_.empty()) call("DELETE", "/session/" + session_, nullptr);
    session_.clear();
    // The test matters: kill() with -1 would signal every process this user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  // One request, waiting up to 60 s for the answer. A null body is sent as nothing. Transfer
  // errors are not reported apart: whatever arrived is parsed, and text that is not JSON comes
  // back as a discarded value instead of an exception.
  json call(const std::string& method, const std::string& path, const json& body) {
    CURL* c = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    std::string out, data = body.is_null() ? std::string() : body.dump();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_slist* h = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    // libcurl keeps only the pointer, so data has to live until the transfer is over.
    if (method == "POST") curl_easy_setopt(c, CURLOPT_POSTFIELDS, data.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    curl_easy_perform(c);
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return json::parse(out, nullptr, false);
  }

  // A WebDriver POST needs a JSON object even where it has no parameters, hence the default {}; a
  // GET goes without a body.
  json session(const std::string& method, const std::string& path, const json& body = json::object()) {
    return call(method, "/session/" + session_ + path, method == "GET" ? json(nullptr) : body);
  }

  void open(const std::string& url) { session("POST", "/url", {{"url", url}}); }

  // The value of a script's return.
  json eval(const std::string& script) {
    // The script runs as a function body: without a return its value is null. The protocol wants
    // args even when empty.
    return session("POST", "/execute/sync", {{"script", script}, {"args", json::array()}})["value"];
  }

  // Waits until the script returns something truthy; that value.
  json wait_for(const std::string& script, int limit_ms = 10000) {
    // The limit is looked at after each try, so the script runs at least once even with a limit of
    // 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      json v = eval(script);
      // Null, false and the empty string mean not yet. A 0 would end the wait, which is why the
      // scripts that count rows return null in its place.
      if (!v.is_null() && v != false && v != "") return v;
      if (std::chrono::steady_clock::now() > deadline) return nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Looks once, without waiting, and gives an empty id when nothing matches; the caller has to
  // have waited for the element.
  std::string element(const std::string& css) {
    json r = session("POST", "/element", {{"using", "css selector"}, {"value", css}});
    return r["value"].contains(element_key) ? r["value"][element_key].get<std::string>() : std::string();
  }

  // Keys typed into the element (it takes the focus first).
  void type(const std::string& css, const std::string& keys) {
    // The element is looked up anew for each use, since the page may have replaced it. Keys are
    // added to the text a field already holds, so a second entry needs clear_field() first.
    session("POST", "/element/" + element(css) + "/value", {{"text", keys}});
  }

  void clear_field(const std::string& css) { session("POST", "/element/" + element(css) + "/clear"); }

  void window(int w, int h) { session("POST", "/window/rect", {{"width", w}, {"height", h}}); }

  bool screenshot(const std::string& file) {
    json r = session("GET", "/screenshot");
    // An error reply carries an object here, not the base64 text of the picture.
    if (!r["value"].is_string()) return false;
    std::ofstream f(file, std::ios::binary);
    f << base64_decode(r["value"].get<std::string>());
    return static_cast<bool>(f);
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string session_;
  // A profile of its own keeps this browser apart from any other that runs at the same time.
  tev::test::TempDir profile_;
};

std::string output_dir() {
  std::string dir = TEV_HTTPD_TEST_OUTPUT;
  // The result is not looked at, as the directory is there already from the second call on.
  // Missing parent directories are not made.
  mkdir(dir.c_str(), 0755);
  return dir;
}

class Browser : public HttpdTest {
 protected:
  void SetUp() override {
    if (access(chromium, X_OK) != 0 || access(chromedriver, X_OK) != 0)
      GTEST_SKIP() << "chromium or chromedriver is not installed (Debian: chromium chromium-driver); "
                      "the page is not tested in a browser";
    // The test set with positions of two ZIP codes (W1AW's 06111, K1ABC's
    // 02101) and a country file, so the card shows all it can.
    ProcessTest::SetUp();
    tev::writer::DataSet set = http_set();
    set.with_positions = true;
    set.positions = {{"02101", 42358894, -71056742, ""}, {"06111", 41684364, -72731012, ""}};
    // A town and a name of more than a thousand holders: totals grouped.
    for (int i = 0; i < 1203; ++i) {
      char call[8];
      std::snprintf(call, sizeof call, "K9%c%c%c", 'A' + i / 676, 'A' + i / 26 % 26, 'A' + i % 26);
      set.main.push_back(proc_test::rec(call, 'G', "LINCOLN", "ABE", "", std::to_string(i + 1) + " MAIN ST",
                                        "SPRINGFIELD", "IL", "62701"));
    }
    set.with_trustees = true;  // W1AW as a club with a trustee
    set.trustees = {{"W1AW", "K1ABC", ""}};
    ASSERT_NO_FATAL_FAILURE(proc_test::write_set(set, data_.path));
    ASSERT_NO_FATAL_FAILURE(install({data_.path}));
    const std::string cty = scratch_.file("cty.csv");
    tev::test::write_file(cty, "K,United States,291,NA,5,8,37.60,91.87,5.0,AA K N W;\n");
    ASSERT_TRUE(server_.start({"--cty", cty})) << server_.log();
    std::string why;
    ASSERT_TRUE(driver_.start(&why)) << why;
    base_ = "http://127.0.0.1:" + std::to_string(server_.port());
  }
  void TearDown() override {
    if (IsSkipped()) return;
    driver_.quit();
    HttpdTest::TearDown();
  }
  std::string field(const std::string& key) {
    json v = driver_.eval("var d = document.querySelector('#call-result [data-field=\"" + key +
                          "\"]'); return d ? d.textContent : null;");
    return v.is_string() ? v.get<std::string>() : "(none)";
  }

  Driver driver_;
  std::string base_;
  tev::test::TempDir scratch_;
};

TEST_F(Browser, CallNameAndTownByKeyboard) {
  driver_.open(base_ + "/");
  json status = driver_.wait_for("var s = document.getElementById('status').textContent;"
                                 "return s.indexOf('Data set') === 0 ? s : null;");
  ASSERT_TRUE(status.is_string()) << "the page did not show the data set";
  EXPECT_NE(status.get<std::string>().find("TEV000777"), std::string::npos);
  // Nothing listed yet: the town listing's pager is not shown.
  EXPECT_EQ(driver_.eval("return getComputedStyle(document.getElementById('town-pages')).display;"), "none");

  // A call sign typed in small letters, Enter.
  driver_.type("#call-input", std::string("w1aw") + enter_key);
  ASSERT_FALSE(driver_.wait_for("var d = document.querySelector('#call-result [data-field=\"call_sign\"]');"
                                "return d && d.textContent === 'W1AW';").is_null());
  EXPECT_EQ(field("surname"), "MAXIM");
  EXPECT_EQ(field("given_name"), "HIRAM");
  EXPECT_EQ(field("initial"), "P");
  EXPECT_EQ(field("street"), "225 MAIN ST");
  EXPECT_EQ(field("city"), "NEWINGTON");
  EXPECT_EQ(field("licence_class"), "E (Amateur Extra)");
  EXPECT_EQ(field("zip_text"), "NEWINGTON CT");
  EXPECT_EQ(field("expiration_date"), "2031-03-09");
  EXPECT_EQ(field("first_licensed_date"), "1995-02-01");
  EXPECT_EQ(field("xref"), "\u2014");
  EXPECT_EQ(field("trustee"), "K1ABC");
  EXPECT_EQ(driver_.eval("var a = document.querySelector('#call-result [data-field=\"trustee\"] a');"
                         "return a ? a.getAttribute('href') : null;"),
            "#call=K1ABC");
  EXPECT_TRUE(driver_.screenshot(output_dir() + "/call.png"));

  // A linked call, followed with the keyboard.
  driver_.clear_field("#call-input");
  driver_.type("#call-input", std::string("K1ABC") + enter_key);
  ASSERT_FALSE(driver_.wait_for("var d = document.querySelector('#call-result [data-field=\"xref\"] a');"
                                "return d && d.textContent === 'KA1ABC';").is_null());
  driver_.type("#call-result [data-field=\"xref\"] a", enter_key);
  ASSERT_FALSE(driver_.wait_for("var d = document.querySelector('#call-result [data-field=\"call_sign\"]');"
                                "return d && d.textContent === 'KA1ABC';").is_null());
  EXPECT_EQ(field("xref_reverse"), "K1ABC");
  EXPECT_EQ(field("trustee"), "(none)");  // no row when none is known

  // Markup typed into the box stays text.
  driver_.clear_field("#call-input");
  driver_.type("#call-input", std::string("<b>x") + enter_key);
  json err = driver_.wait_for("var e = document.getElementById('call-error'); return e.hidden ? null : e.textContent;");
  ASSERT_TRUE(err.is_string());
  EXPECT_EQ(driver_.eval("return document.querySelectorAll('main b, main script').length;"), 0);

  // A name search lists the holders of the name with their total; one
  // page needs no pager.
  driver_.type("#name-surname", std::string("smith") + enter_key);
  json rows = driver_.wait_for("var r = document.querySelectorAll('#name-result tbody tr'); return r.length || null;");
  ASSERT_FALSE(rows.is_null());
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(driver_.eval("return document.getElementById('name-count').textContent;"), "1 - 2 of 2");
  EXPECT_EQ(driver_.eval("return Array.prototype.map.call(document.querySelectorAll('#name-result tbody td a'),"
                         "function (a) { return a.textContent; }).sort().join(' ');"),
            "K1ABC KA1ABC");
  EXPECT_EQ(driver_.eval("return getComputedStyle(document.getElementById('name-pages')).display;"), "none");
  EXPECT_TRUE(driver_.screenshot(output_dir() + "/name.png"));

  // Twelve holders in pages of 10: the total on both pages, the next page
  // by keyboard.
  driver_.clear_field("#name-surname");
  driver_.type("#name-surname", "hart");
  driver_.eval("document.getElementById('name-size').value = '10'; return true;");
  driver_.type("#name-surname", enter_key);
  json names1 = driver_.wait_for("var c = document.getElementById('name-count');"
                                 "return c && c.textContent === '1 - 10 of 12' ? "
                                 "document.querySelectorAll('#name-result tbody tr').length : null;");
  EXPECT_EQ(names1, 10);
  EXPECT_EQ(driver_.eval("return document.getElementById('name-prev').disabled;"), true);
  EXPECT_EQ(driver_.eval("return document.getElementById('name-next').disabled;"), false);
  driver_.type("#name-next", enter_key);
  json names2 = driver_.wait_for("var c = document.getElementById('name-count');"
                                 "return c && c.textContent === '11 - 12 of 12' ? "
                                 "document.querySelectorAll('#name-result tbody tr').length : null;");
  EXPECT_EQ(names2, 2);
  EXPECT_EQ(driver_.eval("return document.getElementById('name-next').disabled;"), true);
  EXPECT_EQ(driver_.eval("return document.getElementById('name-page').textContent;"), "Page 2 of 2");

  // A name no one holds: the nearest names instead.
  driver_.clear_field("#name-surname");
  driver_.type("#name-surname", std::string("jonas") + enter_key);
  json nearest = driver_.wait_for("var c = document.getElementById('name-count');"
                                  "return c && c.textContent.indexOf('No licence holder of this name') === 0 ? "
                                  "document.querySelectorAll('#name-result tbody tr').length : null;");
  ASSERT_FALSE(nearest.is_null());
  EXPECT_GT(nearest.get<int>(), 0);
  EXPECT_EQ(driver_.eval("return getComputedStyle(document.getElementById('name-pages')).display;"), "none");

  // A town listing of 12 in pages of 10, the next page by keyboard.
  driver_.type("#town-city", "hartford");
  driver_.type("#town-state", "ct");
  driver_.eval("document.getElementById('town-size').value = '10'; return true;");
  driver_.type("#town-state", enter_key);
  json page1 = driver_.wait_for("var r = document.querySelectorAll('#town-result tbody tr');"
                                "return r.length ? r.length : null;");
  ASSERT_EQ(page1, 10);
  EXPECT_EQ(driver_.eval("return document.getElementById('town-count').textContent;"), "1 - 10 of 12");
  EXPECT_EQ(driver_.eval("return document.getElementById('town-next').disabled;"), false);
  EXPECT_EQ(driver_.eval("return document.getElementById('town-prev').disabled;"), true);
  driver_.type("#town-next", enter_key);
  json page2 = driver_.wait_for("var c = document.getElementById('town-count');"
                                "return c && c.textContent === '11 - 12 of 12' ? "
                                "document.querySelectorAll('#town-result tbody tr').length : null;");
  EXPECT_EQ(page2, 2);
  EXPECT_EQ(driver_.eval("return document.getElementById('town-next').disabled;"), true);
  EXPECT_TRUE(driver_.screenshot(output_dir() + "/town.png"));
}

TEST_F(Browser, PhoneWidthAndServiceDown) {
  driver_.window(380, 800);
  driver_.open(base_ + "/#call=K1ABC");
  ASSERT_FALSE(driver_.wait_for("var d = document.querySelector('#call-result [data-field=\"call_sign\"]');"
                                "return d && d.textContent === 'K1ABC';").is_null());
  driver_.type("#town-city", "*");
  driver_.type("#town-state", std::string("ma") + enter_key);
  ASSERT_FALSE(driver_.wait_for("return document.querySelectorAll('#town-result tbody tr').length || null;").is_null());
  // Nothing wider than the screen: long tables scroll inside their box.
  json widths = driver_.eval("return [document.documentElement.scrollWidth, window.innerWidth];");
  EXPECT_LE(widths[0].get<int>(), widths[1].get<int>()) << widths.dump();
  EXPECT_TRUE(driver_.screenshot(output_dir() + "/phone.png"));

  remove_all();
  driver_.open(base_ + "/");
  json down = driver_.wait_for("var s = document.getElementById('status');"
                               "return s.className === 'down' ? s.textContent : null;");
  ASSERT_TRUE(down.is_string());
  EXPECT_NE(down.get<std::string>().find("not running"), std::string::npos);
  driver_.type("#call-input", std::string("W1AW") + enter_key);
  json err = driver_.wait_for("var e = document.getElementById('call-error'); return e.hidden ? null : e.textContent;");
  ASSERT_TRUE(err.is_string());
  EXPECT_NE(err.get<std::string>().find("not running"), std::string::npos);
  EXPECT_TRUE(driver_.screenshot(output_dir() + "/down.png"));

  ASSERT_NO_FATAL_FAILURE(install({data_.path}));
  driver_.clear_field("#call-input");
  driver_.type("#call-input", std::string("W1AW") + enter_key);
  EXPECT_FALSE(driver_.wait_for("var s = document.getElementById('status');"
                                "return s.className !== 'down' && s.textContent.indexOf('Data set') === 0;").is_null());
}

// The card of a call typed in its portable form, with the user's locator:
// the address as an envelope shows it, licence and status, the position
// with its map link, the country, distance and bearing; the internals only
// under the fold; the locator kept across a reload.
TEST_F(Browser, CardFoldLocatorAndPortableCall) {
  driver_.open(base_ + "/");
  ASSERT_FALSE(driver_.wait_for("return document.getElementById('status').textContent.indexOf('Data set') === 0;").is_null());

  // A locator that is none is refused; a good one is kept.
  driver_.type("#loc-input", std::string("ZZ99") + enter_key);
  ASSERT_TRUE(driver_.wait_for("var e = document.getElementById('loc-error'); return e.hidden ? null : e.textContent;").is_string());
  EXPECT_EQ(driver_.eval("return localStorage.getItem('tev.locator');"), nullptr);
  driver_.clear_field("#loc-input");
  driver_.type("#loc-input", std::string("FN31pr") + enter_key);
  ASSERT_FALSE(driver_.wait_for("return localStorage.getItem('tev.locator') === 'FN31pr';").is_null());

  driver_.type("#call-input", std::string("k1abc/p") + enter_key);
  ASSERT_FALSE(driver_.wait_for("var d = document.querySelector('#card [data-field=\"call_sign\"]');"
                                "return d && d.textContent === 'K1ABC';").is_null());
  EXPECT_NE(driver_.eval("var p = document.getElementById('card-home'); return p ? p.textContent : '';")
                .get<std::string>()
                .find("K1ABC/P"),
            std::string::npos);
  // The envelope: name; street; town, state ZIP, one per line.
  EXPECT_EQ(driver_.eval("return document.getElementById('card-address').innerText;"),
            "JOHN J SMITH\n1 ELM ST\nBOSTON, MA 02101");
  EXPECT_EQ(field("licence_class"), "G (General)");
  EXPECT_EQ(field("status"), "Active");
  EXPECT_EQ(field("expiration_date"), "2031-03-09");
  EXPECT_EQ(field("grid"), "FN42li");
  EXPECT_NE(field("position").find("42.3589\u00b0 N, 71.0567\u00b0 W"), std::string::npos) << field("position");
  EXPECT_NE(field("position").find("centre of ZIP code 02101"), std::string::npos) << field("position");
  EXPECT_EQ(driver_.eval("return document.getElementById('card-map').getAttribute('href');"),
            "https://www.openstreetmap.org/?mlat=42.358894&mlon=-71.056742");
  EXPECT_EQ(field("country"), "United States (DXCC 291, NA)");
  EXPECT_EQ(field("zones"), "CQ 5, ITU 8");
  // FN31pr's centre to Boston's ZIP centre: 153 km, 62 degrees.
  EXPECT_EQ(field("distance").rfind("153 km, bearing 62\u00b0 ", 0), 0u) << field("distance");
  EXPECT_EQ(driver_.eval("var a = document.querySelector('#card [data-field=\"xref\"] a');"
                         "return a ? a.getAttribute('href') : null;"),
            "#call=KA1ABC");

  // The internals are under a closed fold, shown when it is opened by keyboard.
  EXPECT_EQ(driver_.eval("return document.getElementById('card-details').open;"), false);
  EXPECT_EQ(driver_.eval("return document.getElementById('card').innerText.indexOf('Record number');"), -1);
  EXPECT_EQ(driver_.eval("return document.querySelectorAll('#card > dl [data-field=\"record_number\"],"
                         "#card > dl [data-field=\"database\"]').length;"),
            0);
  driver_.type("#card-details summary", enter_key);
  ASSERT_FALSE(driver_.wait_for("return document.getElementById('card-details').open;").is_null());
  EXPECT_NE(driver_.eval("return document.getElementById('card').innerText.indexOf('Record number');"), -1);
  EXPECT_EQ(field("database"), "main");
  EXPECT_NE(field("record_number"), "\u2014");
  EXPECT_TRUE(driver_.screenshot(output_dir() + "/card.png"));

  // The locator is kept across a reload; a record without a position says so.
  driver_.open(base_ + "/#call=K2ZZ");
  ASSERT_FALSE(driver_.wait_for("var d = document.querySelector('#card [data-field=\"call_sign\"]');"
                                "return d && d.textContent === 'K2ZZ';").is_null());
  EXPECT_EQ(driver_.eval("return document.getElementById('loc-input').value;"), "FN31pr");
  EXPECT_EQ(field("distance"), "No position for this record.");
  EXPECT_EQ(field("position"), "\u2014");

  // At 1,200 px nothing scrolls sideways.
  driver_.window(1200, 900);
  json widths = driver_.eval("return [document.documentElement.scrollWidth, window.innerWidth];");
  EXPECT_LE(widths[0].get<int>(), widths[1].get<int>()) << widths.dump();
}

// A listing's total and pager, the CSV made in the page for a listing, and
// a card copied as ADIF.
TEST_F(Browser, ListTotalsCsvAndAdif) {
  driver_.open(base_ + "/");
  ASSERT_FALSE(driver_.wait_for("return document.getElementById('status').textContent.indexOf('Data set') === 0;").is_null());

  // Twelve in a page of 25: the total, and no pager for a single page.
  driver_.type("#town-city", "hartford");
  driver_.type("#town-state", std::string("ct") + enter_key);
  json label = driver_.wait_for("var c = document.getElementById('town-count'); return c ? c.textContent : null;");
  EXPECT_EQ(label, "1 - 12 of 12");
  EXPECT_EQ(driver_.eval("return getComputedStyle(document.getElementById('town-pages')).display;"), "none");

  // The CSV download: a data: URL made in the page, a header and a line per row.
  json href = driver_.eval("var a = document.getElementById('town-csv'); return a ? a.getAttribute('href') : null;");
  ASSERT_TRUE(href.is_string());
  const std::string data_url = "data:text/csv;charset=utf-8,";
  ASSERT_EQ(href.get<std::string>().rfind(data_url, 0), 0u) << href;
  EXPECT_EQ(driver_.eval("return document.getElementById('town-csv').getAttribute('download');"), "town-HARTFORD-CT-1.csv");
  json csv = driver_.eval("return decodeURIComponent(document.getElementById('town-csv').getAttribute('href')"
                          ".slice(" + std::to_string(data_url.size()) + "));");
  ASSERT_TRUE(csv.is_string());
  std::string text = csv.get<std::string>();
  EXPECT_EQ(text.rfind("\"call_sign\",\"licence_class\",\"given_name\",\"initial\",\"surname\",\"street\",\"city\","
                       "\"state\",\"postal_code\",\"expiration_date\"\r\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\"W1HA\",\"T\",\"ANN\",\"\",\"HART\",\"1 ASYLUM ST\",\"HARTFORD\",\"CT\",\"06103\",\"\"\r\n"),
            std::string::npos)
      << text;
  std::size_t lines = 0;
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 13u);

  // A name search says how many it shows of how many, and offers its CSV too.
  driver_.type("#name-surname", std::string("smith") + enter_key);
  json names = driver_.wait_for("var c = document.getElementById('name-count'); return c ? c.textContent : null;");
  EXPECT_EQ(names, "1 - 2 of 2");
  EXPECT_TRUE(driver_.eval("return !!document.getElementById('name-csv');") == true);
  EXPECT_EQ(driver_.eval("return document.getElementById('name-csv').getAttribute('download');"), "names-SMITH-1.csv");

  // More than a thousand: the totals grouped by thousands, on the first
  // and a later page of both lists.
  driver_.clear_field("#name-surname");
  driver_.type("#name-surname", std::string("lincoln") + enter_key);
  ASSERT_FALSE(driver_.wait_for("var c = document.getElementById('name-count');"
                                "return c && c.textContent === '1 - 25 of 1,203';").is_null());
  EXPECT_EQ(driver_.eval("return document.getElementById('name-page').textContent;"), "Page 1 of 49");
  driver_.type("#name-next", enter_key);
  ASSERT_FALSE(driver_.wait_for("var c = document.getElementById('name-count');"
                                "return c && c.textContent === '26 - 50 of 1,203';").is_null());
  driver_.clear_field("#town-city");
  driver_.clear_field("#town-state");
  driver_.type("#town-city", "springfield");
  driver_.type("#town-state", std::string("il") + enter_key);
  ASSERT_FALSE(driver_.wait_for("var c = document.getElementById('town-count');"
                                "return c && c.textContent === '1 - 25 of 1,203';").is_null());
  EXPECT_EQ(driver_.eval("return getComputedStyle(document.getElementById('town-pages')).display;"), "flex");
  driver_.type("#town-next", enter_key);
  ASSERT_FALSE(driver_.wait_for("var c = document.getElementById('town-count');"
                                "return c && c.textContent === '26 - 50 of 1,203';").is_null());
  EXPECT_EQ(driver_.eval("return document.getElementById('town-page').textContent;"), "Page 2 of 49");

  // A card copied as ADIF, into the box beside the button.
  driver_.type("#call-input", std::string("W1AW") + enter_key);
  ASSERT_FALSE(driver_.wait_for("return !!document.getElementById('card-adif');").is_null());
  driver_.type("#card-adif", enter_key);
  json adif = driver_.wait_for("var t = document.getElementById('card-adif-text'); return t && !t.hidden ? t.value : null;");
  EXPECT_EQ(adif, "<CALL:4>W1AW <NAME:13>HIRAM P MAXIM <QTH:9>NEWINGTON <STATE:2>CT <GRIDSQUARE:6>FN31pq "
                  "<COUNTRY:13>United States <DXCC:3>291 <CQZ:1>5 <ITUZ:1>8 <CONT:2>NA <EOR>\n");
  EXPECT_TRUE(driver_.screenshot(output_dir() + "/adif.png"));
}

}  // namespace
}  // namespace httpd_test
