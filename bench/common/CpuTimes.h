#pragma once
// Timing shared by the benchmarks: processor time, and medians taken in turns.
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace dvk::bench {

// Processor time, not wall time: on a shared machine waiting for a core is not our cost.
inline double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Taken in turns, each round timing every run once, so a busy machine slows all alike;
// each figure is the median of its rounds.
inline std::vector<double> medianMs(int repeats, const std::vector<std::function<void()>>& runs)
{
    std::vector<std::vector<double>> times(runs.size());
    for (int round = 0; round < repeats; ++round) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const double start = cpuMs();
            runs[i]();
            times[i].push_back(cpuMs() - start);
        }
    }
    std::vector<double> medians;
    for (auto& t : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

}  // namespace dvk::bench
