// Messages of a daemon: to syslog(3) under the facility LOG_DAEMON, tagged
// with the program's name and process id (under systemd they reach the
// journal).
#pragma once

#include <string>

namespace tev::platform {

enum class LogLevel { error, warning, info };

// Sends one message (its line feeds turned into blanks).
void log_daemon(LogLevel level, const std::string& text);

}  // namespace tev::platform
