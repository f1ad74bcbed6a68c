/*
 * Reads processes' CPU time and parentage from Linux's /proc. One stat parser serves the
 * single-pid reading, the process-tree sum and the search for this process's children. CPU figures
 * are running totals, so a span is measured by subtracting two readings.
 */
#include "bench/load/process_cpu.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace loadbench {

namespace {
struct Stat {
  int ppid = 0;
  double cpu = 0;
};

bool ReadStat(int pid, Stat& out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may itself hold spaces or ')', so fields count from the last ')': "7 (a) b) S
  // 1" gives state S, parent 1.
  auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string state;
  long ppid = 0, skip = 0, utime = 0, stime = 0;
  fields >> state >> ppid;
  for (int i = 0; i < 9; ++i) fields >> skip;  // pgrp .. cmajflt
  fields >> utime >> stime;
  out.ppid = static_cast<int>(ppid);
  // At 100 ticks a second, utime 250 and stime 50 give 3.0 s.
  out.cpu = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return true;
}

std::map<int, Stat> AllProcesses() {
  std::map<int, Stat> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    Stat s;
    if (ReadStat(std::stoi(name), s)) all[std::stoi(name)] = s;
  }
  return all;
}
}  // namespace

double CpuSeconds(int pid) {
  Stat s;
  // A pid that is unset or already gone reads as 0, so a later reading can be lower than an
  // earlier one.
  return pid > 0 && ReadStat(pid, s) ? s.cpu : 0;
}

double TreeCpuSeconds(int pid) {
  if (pid <= 0) return 0;
  auto all = AllProcesses();
  double total = 0;
  std::vector<int> open = {pid};
  while (!open.empty()) {
    int p = open.back();
    open.pop_back();
    auto it = all.find(p);
    if (it == all.end()) continue;
    total += it->second.cpu;
    for (const auto& [child, s] : all)
      if (s.ppid == p) open.push_back(child);
  }
  return total;
}

std::vector<int> ChildrenNamed(const std::string& comm) {
  std::vector<int> out;
  for (const auto& [pid, s] : AllProcesses()) {
    // Direct children only; the kernel cuts comm to 15 characters, so a longer name never matches.
    if (s.ppid != getpid()) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    if (name == comm) out.push_back(pid);
  }
  return out;
}

}  // namespace loadbench
