// Latency figures of the database benchmarks: quantiles, the maximum and a
// rate over a run's seconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// The q-quantile (0..1) of sorted values.
inline double Quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    size_t index = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

struct Figures {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    double per_second = 0;
    long count = 0;
};

// latencies in microseconds, over a run of seconds.
inline Figures Summarise(std::vector<double> latencies, double seconds) {
    std::sort(latencies.begin(), latencies.end());
    Figures f;
    f.count = static_cast<long>(latencies.size());
    f.p50 = Quantile(latencies, 0.50);
    f.p99 = Quantile(latencies, 0.99);
    f.max = latencies.empty() ? 0 : latencies.back();
    f.per_second = static_cast<double>(latencies.size()) / seconds;
    return f;
}

inline double Microseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace bench
