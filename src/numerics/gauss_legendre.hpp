// Nodes and weights of the n-point Gauss-Legendre rule on [-1, 1], by Newton
// iteration on the Legendre polynomial P_n from the usual cosine guesses (steps
// below 1e-16 end the iteration). Node i (0-based) is the (i + 1)-th root
// counted down from +1; its weight is 2 / ((1 - x^2) P_n'(x)^2).
#pragma once

#include <cmath>
#include <numbers>

namespace gauss_legendre {

// Calls f(x, w) for every node in order.
template <class F>
void for_each_node(int n, F&& f) {
  for (int i = 0; i < n; ++i) {
    double x = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5)), dp = 1.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (x * p1 - p0) / (x * x - 1.0);
      const double dx = p1 / dp;
      x -= dx;
      if (std::abs(dx) < 1e-16) break;
    }
    f(x, 2.0 / ((1.0 - x * x) * dp * dp));
  }
}

}  // namespace gauss_legendre
