// CPU time of the stack's processes, read from /proc: a process and everything it started (the
// front's workers), and the bench's own children found by their program name.
#pragma once

#include <string>
#include <vector>

namespace loadbench {

// User plus system seconds of `pid` (0 when it is gone).
double CpuSeconds(int pid);
// Of `pid` and all its descendants.
double TreeCpuSeconds(int pid);
// This process's children whose program name (as /proc/<pid>/comm shows it) is `comm`.
std::vector<int> ChildrenNamed(const std::string& comm);

}  // namespace loadbench
