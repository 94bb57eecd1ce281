// Runs a command several times, its output thrown away, and prints the least processor time
// (user + system) and the least wall time of one run, in milliseconds:
//   road_times RUNS COMMAND [ARGS...]   ->   "cpu_ms X" and "wall_ms Y"
// Processor time is the figure to compare on a shared machine; noise only ever adds to both.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: road_times RUNS COMMAND [ARGS...]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    double bestCpu = 1e300, bestWall = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execvp(argv[2], argv + 2);
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) < 0) return 1;
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "road_times: %s failed (status %d)\n", argv[2], status);
            return 1;
        }
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        bestCpu = std::min(bestCpu, cpu);
        bestWall = std::min(bestWall, wall);
    }
    std::printf("cpu_ms %.1f\nwall_ms %.1f\n", bestCpu, bestWall);
    return 0;
}
