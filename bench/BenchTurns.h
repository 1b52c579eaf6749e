// Timing in turns for the benchmarks: each side called once a round, the medians compared, so
// that the ratios printed do not depend on the machine's load; and the peak resident memory.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace BenchTurns {

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the functions in turns, one call of each per round, and gives each one's median in ms.
// The setup before a call and the cleanup after it are not timed.
struct TTimed {
    std::function<void()> Setup;
    std::function<void()> Run;
    std::function<void()> Cleanup;
};

// Writes more memory than the processor caches hold, so that the next call finds none of its
// data there, whatever ran before it.
inline void EvictCaches()
{
    static std::vector<uint8_t> junk(size_t{96} << 20);
    static uint8_t value = 0;
    std::memset(junk.data(), ++value, junk.size());
}

// With cold set, every call starts with empty caches, as a rebuild or an extraction meets a
// picture that nothing has touched for a while; otherwise each call finds what the one before
// it left, as in a run of drag steps.
inline std::vector<double> InTurns(const std::vector<TTimed>& sides, int rounds, bool cold = false)
{
    std::vector<std::vector<double>> times(sides.size());
    for (int r = 0; r < rounds + 1; ++r)
        for (size_t i = 0; i < sides.size(); ++i) {
            if (sides[i].Setup)
                sides[i].Setup();
            if (cold)
                EvictCaches();
            const auto t0 = Clock::now();
            sides[i].Run();
            const auto t1 = Clock::now();
            if (sides[i].Cleanup)
                sides[i].Cleanup();
            if (r > 0) // the first round warms caches and allocators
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

} // namespace BenchTurns
