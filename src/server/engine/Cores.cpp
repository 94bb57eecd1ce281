#include "server/engine/Cores.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

namespace velquora::engine {

namespace {

unsigned affinityCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// cgroup v2's "QUOTA PERIOD" (or "max PERIOD": no quota) of the process's own cgroup; 0 when
// there is no quota or it cannot be read.
unsigned quotaCores()
{
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    std::string group;
    while (std::getline(self, line))
        if (line.rfind("0::", 0) == 0) group = line.substr(3);
    if (group.empty()) return 0;
    // The quota of any ancestor binds too: take the smallest on the way up.
    unsigned least = 0;
    for (;;) {
        std::ifstream file("/sys/fs/cgroup" + group + "/cpu.max");
        std::string quota;
        double period = 0;
        if (file >> quota >> period && quota != "max" && period > 0) {
            try {
                const double cores = std::ceil(std::stod(quota) / period);
                const auto whole = static_cast<unsigned>(std::max(1.0, cores));
                least = least == 0 ? whole : std::min(least, whole);
            } catch (...) {
                // An unreadable quota is no quota.
            }
        }
        if (group.empty() || group == "/") break;
        const auto slash = group.rfind('/');
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
    return least;
}

}  // namespace

unsigned usableCores()
{
    unsigned cores = std::max(1u, affinityCores());
    if (const unsigned quota = quotaCores(); quota != 0) cores = std::min(cores, quota);
    return cores;
}

}  // namespace velquora::engine
