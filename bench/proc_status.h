// What the kernel says of this process, for the benchmarks' memory figures.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it is not there.
inline long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line[std::strlen(field)] == ':') return std::atol(line.c_str() + std::strlen(field) + 1);
  }
  return -1;
}
