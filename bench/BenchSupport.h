// What the benchmarks share: medians of calls made in turns, and the peak resident memory.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each side's median in ms over rounds calls made in turns, one of each per round, after one
// round that warms caches and allocators. Setup and cleanup around a call are not timed.
struct TTimed {
    std::function<void()> Setup;
    std::function<void()> Run;
    std::function<void()> Cleanup;
};

inline std::vector<double> InTurns(const std::vector<TTimed>& sides, int rounds)
{
    std::vector<std::vector<double>> times(sides.size());
    for (int r = 0; r < rounds + 1; ++r)
        for (size_t i = 0; i < sides.size(); ++i) {
            if (sides[i].Setup)
                sides[i].Setup();
            const auto t0 = Clock::now();
            sides[i].Run();
            const auto t1 = Clock::now();
            if (sides[i].Cleanup)
                sides[i].Cleanup();
            if (r > 0)
                times[i].push_back(Milliseconds(t1 - t0));
        }
    std::vector<double> medians;
    for (auto& t : times)
        medians.push_back(Median(t));
    return medians;
}

// The process's peak resident memory so far, in KiB.
inline long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace bench
