#pragma once
// How many cores this process may use: its CPU affinity (taskset, systemd's CPUAffinity=)
// and its cgroup's CPU quota (containers, CPUQuota=), not how many the machine has.
namespace velquora::engine {

// At least 1.
unsigned usableCores();

}  // namespace velquora::engine
