/*
 * Turns lists of timings in microseconds into the median and 99th percentile, printed beside a
 * baseline and the ratio of the two.
 */
#pragma once
// Percentiles over samples, for the benchmarks' printed figures.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace vexlor::bench {

using Micros = std::chrono::duration<double, std::micro>;

// Takes a copy, so sorting leaves the caller's samples in their order.
inline double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // Adding 0.5 rounds to the nearest rank: for 300 samples and p = 0.99, 0.99 * 299 + 0.5 = 296.51
  // gives index 296.
  const auto idx = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(idx, samples.size() - 1)];
}

inline void print_row(const char* what, const std::vector<double>& ours, const std::vector<double>& base) {
  const double p50 = percentile(ours, 0.5), b50 = percentile(base, 0.5);
  const double p99 = percentile(ours, 0.99), b99 = percentile(base, 0.99);
  std::printf("%-40s p50 %9.1f us (baseline %9.1f, ratio %.2fx)  p99 %9.1f us (baseline %9.1f, ratio %.2fx)\n", what,
              p50, b50, p50 / b50, p99, b99, p99 / b99);
}

}  // namespace vexlor::bench
