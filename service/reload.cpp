// The reload of the data directory while the service runs; see reload.h.
#include "service/reload.h"

#include <chrono>
#include <cstring>

#include "platform/daemon_log.h"
#include "platform/file_watch.h"
#include "service/dict_marks.h"
#include "service/engine.h"
#include "service/le.h"
#include "service/protocol.h"
#include "service/replace_state.h"
#include "service/startup.h"
#include "service/store.h"
#include "service/userdb.h"

namespace tev {

namespace {

std::string g_served_dir;
std::uint64_t g_load_stamp = 0;
std::uint32_t g_load_count = 0;

// A new load serves: its stamp is now, but always past the last one (a
// clock set back, two loads within a microsecond).
void stamp_load() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  const std::uint64_t t = us > 0 ? static_cast<std::uint64_t>(us) : 0;
  g_load_stamp = t > g_load_stamp ? t : g_load_stamp + 1;
  ++g_load_count;
}

// Every part of the loaded set, swapped with its spare together.
void swap_sets() {
  store_swap_spare();
  swap_walk_marks();
  userdb_swap_spare();
  swap_loaded_files();
}

// Closes what is in the live state (a set swapped in to be freed, or a
// load that failed half-way).
void close_live_set() {
  close_data_files();
  userdb_reset();
}

constexpr std::size_t reply_text_max = reply_block_size - 5;

void put_text(std::uint8_t* reply, const std::string& text) {
  const std::size_t n = text.size() < reply_text_max ? text.size() : reply_text_max;
  std::memcpy(reply + 4, text.data(), n);
  reply[4 + n] = 0;
}

}  // namespace

void note_served_directory(const std::string& host_dir) {
  g_served_dir = host_dir;
  stamp_load();
}

std::uint64_t load_stamp() { return g_load_stamp; }
std::uint32_t load_count() { return g_load_count; }

void serve_load_stamp_call(std::uint8_t* reply) {
  put_le64(reply + 4, g_load_stamp);
  put_le32(reply + 12, g_load_count);
}
const std::string& served_directory() { return g_served_dir; }

ReloadResult reload_service_data() {
  ReloadResult r;
  if (g_served_dir.empty()) {
    r.message = "No data directory to reload";
    return r;
  }
  const char* dir = g_served_dir.c_str();
  swap_sets();  // the serving set parked in the spare, the live state empty
  std::string refusal = refuse_unfinished_replace(dir);
  const char* stale = nullptr;
  const char* error = nullptr;
  if (refusal.empty()) error = load_service_set(dir, &stale);
  if (!refusal.empty() || error != nullptr) {
    r.message = !refusal.empty() ? refusal : std::string(error);
    close_live_set();
    swap_sets();  // the old set serves on
    return r;
  }
  if (stale != nullptr) {
    r.message = "WARNING: One or more option files are out of date. They are: ";
    r.message += stale;
    while (!r.message.empty() && r.message.back() == ' ') r.message.pop_back();
  }
  swap_sets();  // the old set live again, only to be closed
  close_live_set();
  swap_sets();  // the new set serving, the spare empty
  stamp_load();
  r.ok = true;
  return r;
}

void log_reload(const ReloadResult& r) {
  if (!r.ok) {
    platform::log_daemon(platform::LogLevel::error,
                         "reload of " + g_served_dir + " failed, the earlier set serves on: " + r.message);
    return;
  }
  platform::log_daemon(platform::LogLevel::info, "reloaded " + g_served_dir);
  if (!r.message.empty()) platform::log_daemon(platform::LogLevel::warning, r.message);
}

void serve_reload_call(const std::uint8_t* request, std::uint8_t* reply) {
  const std::uint64_t dev = get_le64(request + 4);
  const std::uint64_t ino = get_le64(request + 12);
  if (dev != 0 || ino != 0) {
    platform::FileIdentity served = platform::identity_of_path(g_served_dir.c_str());
    if (!served.ok || served.dev != dev || served.ino != ino) {
      reply[0] = static_cast<std::uint8_t>(reload_other_directory);
      put_text(reply, g_served_dir);
      return;
    }
  }
  ReloadResult r = reload_service_data();
  log_reload(r);
  reply[0] = static_cast<std::uint8_t>(r.ok ? static_cast<int>(status_ok) : static_cast<int>(reload_failed));
  put_text(reply, r.message);
}

}  // namespace tev
