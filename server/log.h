// The server's log lines on stderr. Callers never pass a token, password or code.
#pragma once

#include <string>

namespace server {

void LogInfo(const std::string& line);
void LogError(const std::string& line);

}  // namespace server
