#include "tevupdate/fetch.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

namespace tev::update {

namespace fs = std::filesystem;

fs::path with_suffix(const fs::path& file, const char* suffix) {
  fs::path p = file;
  p += suffix;
  return p;
}

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer's state, shared with libcurl's callbacks.
struct Transfer {
  std::FILE* out = nullptr;
  bool write_failed = false;
  long status = 0;  // of the last response seen (redirects end in the last)
  std::string etag, last_modified;
  std::uint64_t start_offset = 0;  // bytes already in .part when resumed
  std::uint64_t written = 0;
  bool body_started = false;
  bool truncate_first = false;  // a full answer to a Range request
  // progress
  std::ostream* err = nullptr;
  bool bar = false;
  std::string label;
  int shown = -1;
};

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

bool header_is(const std::string& line, const char* name, std::string& value) {
  std::size_t n = std::char_traits<char>::length(name);
  if (line.size() <= n || line[n] != ':') return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  value = trim(line.substr(n + 1));
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a redirect or a 100): forget the last one's.
    t->etag.clear();
    t->last_modified.clear();
    std::size_t sp = line.find(' ');
    t->status = sp == std::string::npos ? 0 : std::atol(line.c_str() + sp + 1);
  }
  std::string v;
  if (header_is(line, "etag", v)) t->etag = v;
  if (header_is(line, "last-modified", v)) t->last_modified = v;
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->body_started) {
    t->body_started = true;
    if (t->truncate_first && t->status != 206) {
      // The server sent the whole file although a part was asked for.
      t->out = std::freopen(nullptr, "wb", t->out);
      if (!t->out) {
        t->write_failed = true;
        return 0;
      }
      t->start_offset = 0;
    }
  }
  std::size_t n = size * count;
  if (std::fwrite(data, 1, n, t->out) != n) {
    t->write_failed = true;
    return 0;
  }
  t->written += n;
  return n;
}

int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->bar || total <= 0) return 0;
  std::uint64_t all = t->start_offset + static_cast<std::uint64_t>(total);
  std::uint64_t got = t->start_offset + static_cast<std::uint64_t>(now);
  int percent = static_cast<int>(got * 100 / (all ? all : 1));
  if (percent == t->shown) return 0;
  t->shown = percent;
  constexpr int width = 30;
  int filled = percent * width / 100;
  *t->err << "\r" << t->label << " [" << std::string(filled, '#')
          << std::string(width - filled, ' ') << "] " << percent << "% " << got / 1024
          << " KiB" << std::flush;
  return 0;
}

bool retryable(CURLcode code, long status) {
  if (code == CURLE_OK) return status >= 500;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

std::string describe(CURLcode code, long status, const char* errbuf) {
  if (code == CURLE_OK) return "the server answered " + std::to_string(status);
  if (code == CURLE_OPERATION_TIMEDOUT) return "no answer in time (" + std::string(errbuf) + ")";
  std::string why = errbuf[0] ? errbuf : curl_easy_strerror(code);
  return why;
}

}  // namespace

FetchResult fetch(const std::string& url, const fs::path& file, const std::string& label,
                  const FetchSettings& settings, std::ostream& err) {
  global_init();
  FetchResult result;
  const fs::path part = with_suffix(file, ".part");
  const fs::path part_meta = with_suffix(file, ".part.meta");
  std::optional<CacheEntry> cached;
  std::error_code ec;
  if (fs::exists(file, ec)) cached = read_cache_entry(with_suffix(file, ".meta"));
  if (cached && cached->url != url) cached.reset();  // another source: fetch anew

  double pause = settings.retry_pause_s;
  for (int attempt = 1;; ++attempt) {
    // What an earlier cut download left, when it can be resumed.
    std::optional<CacheEntry> partial = read_cache_entry(part_meta);
    std::uint64_t have = 0;
    if (partial && partial->url == url && (!partial->etag.empty() || !partial->last_modified.empty()) &&
        fs::exists(part, ec))
      have = fs::file_size(part, ec);
    if (ec || have == 0) partial.reset(), have = 0;

    Transfer t;
    t.err = &err;
    t.bar = settings.progress_bar;
    t.label = label;
    t.start_offset = have;
    t.truncate_first = have > 0;
    t.out = std::fopen(part.c_str(), have > 0 ? "ab" : "wb");
    if (!t.out) {
      result.error = "cannot write " + part.string();
      return result;
    }
    CURL* curl = curl_easy_init();
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    std::string range;
    if (have > 0) {
      range = std::to_string(have) + "-";
      std::string if_range = !partial->etag.empty() ? partial->etag : partial->last_modified;
      headers = curl_slist_append(headers, ("If-Range: " + if_range).c_str());
      curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    } else if (cached) {
      if (!cached->etag.empty())
        headers = curl_slist_append(headers, ("If-None-Match: " + cached->etag).c_str());
      if (!cached->last_modified.empty())
        headers = curl_slist_append(headers, ("If-Modified-Since: " + cached->last_modified).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only the web's own protocols, also after a redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     url.rfind("https:", 0) == 0 ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "tevupdate");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout_s);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.stall_timeout_s);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, settings.progress_bar ? 0L : 1L);
    CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    bool closed = t.out && std::fclose(t.out) == 0;
    if (t.bar && t.shown >= 0) err << "\n";

    // A Range answered with 206 appends; with 200 the body replaced the part.
    bool ranged = have > 0 && t.status == 206;
    if (code == CURLE_OK && closed && !t.write_failed &&
        (t.status == 200 || ranged)) {
      CacheEntry e;
      e.url = url;
      e.etag = t.etag;
      e.last_modified = t.last_modified;
      if (ranged && e.etag.empty() && e.last_modified.empty()) {
        e.etag = partial->etag;
        e.last_modified = partial->last_modified;
      }
      e.size = fs::file_size(part, ec);
      fs::remove(part_meta, ec);
      result.outcome = FetchOutcome::fetched;
      result.entry = e;
      return result;
    }
    if (code == CURLE_OK && t.status == 304 && cached && have == 0) {
      fs::remove(part, ec);
      result.outcome = FetchOutcome::not_modified;
      return result;
    }
    if (t.write_failed || !closed) {
      fs::remove(part, ec);
      fs::remove(part_meta, ec);
      result.error = "cannot write " + part.string();
      return result;
    }
    if (code == CURLE_OK && t.status == 416) {
      // The part no longer fits the file on the server: start afresh.
      fs::remove(part, ec);
      fs::remove(part_meta, ec);
    } else if (t.written > 0 && (code == CURLE_OK ? t.status == 200 || ranged : true) &&
               (!t.etag.empty() || !t.last_modified.empty())) {
      // Cut: keep what came, with the validators that make it resumable.
      CacheEntry p;
      p.url = url;
      p.etag = t.etag;
      p.last_modified = t.last_modified;
      if (!write_cache_entry(part_meta, p)) fs::remove(part, ec);
    } else if (have == 0) {
      fs::remove(part, ec);
    }
    result.error = describe(code, t.status, errbuf);
    if (attempt >= settings.attempts || !retryable(code, t.status)) {
      if (have == 0 && t.written == 0) fs::remove(part, ec);
      return result;
    }
    err << "tevupdate: " << label << ": " << result.error << ", trying again in " << pause
        << " s\n";
    std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    pause *= 2;
  }
}

bool commit_fetch(const fs::path& file, const CacheEntry& entry) {
  std::error_code ec;
  fs::rename(with_suffix(file, ".part"), file, ec);
  if (ec) return false;
  return write_cache_entry(with_suffix(file, ".meta"), entry);
}

void discard_fetch(const fs::path& file) {
  std::error_code ec;
  fs::remove(with_suffix(file, ".part"), ec);
  fs::remove(with_suffix(file, ".part.meta"), ec);
}

}  // namespace tev::update
