// log_daemon: syslog(3) under LOG_DAEMON.
#include "platform/daemon_log.h"

#include <syslog.h>

namespace tev::platform {

void log_daemon(LogLevel level, const std::string& text) {
  static bool opened = false;
  if (!opened) {
    openlog("TEVAPI", LOG_PID | LOG_NDELAY, LOG_DAEMON);
    opened = true;
  }
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  const int priority = level == LogLevel::error ? LOG_ERR : level == LogLevel::warning ? LOG_WARNING : LOG_INFO;
  syslog(priority, "%s", line.c_str());
}

}  // namespace tev::platform
