/*
 * Builds the term tables for the polynomial expansion of M(w_hat - u) and computes its
 * coefficients. The constructor numbers every monomial up to the order by degree. For each term
 * and axis it also records the term reached by multiplying by u_axis once or twice. add_times_axis
 * and times_h use those tables to multiply polynomials, dropping every result above the order.
 * coefficients() forms the series g1 and g3 in powers of h and combines them into the six
 * symmetric entries.
 */
#include "radiation/far_field_expansion.hpp"

#include <algorithm>
#include <cmath>

namespace vantrel_internal {

int amplitude_expansion::entry(int row, int column) {
  // Maps a row and column to the packed index of a symmetric 3 x 3 matrix. (r, c) and (c, r) share
  // one entry: (2, 1) and (1, 2) both give 4.
  static const int table[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  return table[row][column];
}

amplitude_expansion::amplitude_expansion(int order) : order_(order) {
  const int side = order + 1;
  // index_ is a dense (order + 1)^3 cube, so index() is a direct lookup. Triples above the order
  // stay -1. At order 2 it holds 27 slots, of which 10 are used.
  index_.assign(static_cast<size_t>(side * side * side), -1);
  std::vector<int> exponents;  // l, n, m of every term
  // Terms are numbered degree by degree, with l descending and then n descending. At order 1 the
  // terms are 1, x, y, z (indices 0 to 3), and degree_ never decreases.
  for (int d = 0; d <= order; ++d)
    for (int l = d; l >= 0; --l)
      for (int n = d - l; n >= 0; --n) {
        const int m = d - l - n;
        index_[(l * side + n) * side + m] = static_cast<int>(degree_.size());
        degree_.push_back(d);
        exponents.insert(exponents.end(), {l, n, m});
      }
  for (int axis = 0; axis < 3; ++axis) {
    raise_[axis].assign(degree_.size(), -1);
    raise2_[axis].assign(degree_.size(), -1);
    for (size_t t = 0; t < degree_.size(); ++t) {
      int e[3] = {exponents[3 * t], exponents[3 * t + 1], exponents[3 * t + 2]};
      // The degree test stops raising past the order. A term of degree order keeps -1 in both
      // tables; a term of degree order - 1 gets a raise_ entry but no raise2_ entry. e is
      // incremented cumulatively, so step 2 gives the exponent raised by two.
      for (int step = 1; step <= 2 && degree_[t] + step <= order; ++step) {
        ++e[axis];
        (step == 1 ? raise_ : raise2_)[axis][t] = index(e[0], e[1], e[2]);
      }
    }
  }
}

void amplitude_expansion::add_times_axis(int axis, double factor, const double* p_in, double* p_out) const {
  for (int t = 0; t < terms(); ++t)
    if (raise_[axis][t] >= 0) p_out[raise_[axis][t]] += factor * p_in[t];
}

void amplitude_expansion::times_h(const double w_hat[3], const double* p_in, double* p_out) const {
  std::fill(p_out, p_out + terms(), 0.0);
  for (int axis = 0; axis < 3; ++axis) {
    // This builds h = |u|^2 - 2 w_hat.u. The -2 w_hat_axis u_axis part goes through raise_ and the
    // u_axis^2 part through raise2_, summed over the three axes.
    add_times_axis(axis, -2.0 * w_hat[axis], p_in, p_out);
    for (int t = 0; t < terms(); ++t)
      if (raise2_[axis][t] >= 0) p_out[raise2_[axis][t]] += p_in[t];
  }
}

// With v = w_hat - u and rho^2 = |v|^2 = 1 + h, h = |u|^2 - 2 w_hat.u:
//   M = I g1 - v v^T g3,  g1 = (1 + h)^(-1/2),  g3 = (1 + h)^(-3/2),
// both binomial series in h, whose j-th power starts at degree j.
void amplitude_expansion::coefficients(const double w_hat[3], double* coefficient, double* scratch) const {
  const int T = terms();
  // The code uses 7 T doubles: power, next, g1, g3 and three v_g3 polynomials. scratch_size gives
  // 12 T, since T = (order + 1)(order + 2)(order + 3) / 6.
  double *power = scratch, *next = scratch + T, *g1 = scratch + 2 * T, *g3 = scratch + 3 * T;
  double* v_g3 = scratch + 4 * T;  // three polynomials (w_hat_c - u_c) g3
  std::fill(power, power + T, 0.0);
  power[0] = 1.0;
  std::copy(power, power + T, g1);
  std::copy(power, power + T, g3);
  double a = 1.0, b = 1.0;  // binomial coefficients of -1/2 and -3/2
  // The j-th power of h starts at degree j, so stopping at j = order loses nothing up to the
  // order. a and b follow the binomial recurrence: j = 1 gives a = -1/2 and b = -3/2, and j = 2
  // gives a = 3/8 and b = 15/8.
  for (int j = 1; j <= order_; ++j) {
    times_h(w_hat, power, next);
    std::swap(power, next);
    a *= -(2.0 * j - 1.0) / (2.0 * j);
    b *= -(2.0 * j + 1.0) / (2.0 * j);
    for (int t = 0; t < T; ++t) g1[t] += a * power[t], g3[t] += b * power[t];
  }
  for (int c = 0; c < 3; ++c) {
    // p = (w_hat_c - u_c) g3: the constant part times g3, minus u_c g3 through add_times_axis.
    double* p = v_g3 + c * T;
    for (int t = 0; t < T; ++t) p[t] = w_hat[c] * g3[t];
    add_times_axis(c, -1.0, g3, p);
  }
  for (int row = 0; row < 3; ++row)
    for (int column = row; column < 3; ++column) {
      double* out = coefficient + entry(row, column) * T;
      const double* p = v_g3 + row * T;
      // Entry (row, column) is delta g1 - v_column v_row g3, built as -w_hat_column p plus
      // u_column p. Only row <= column is computed, because the matrix is symmetric.
      for (int t = 0; t < T; ++t) out[t] = (row == column ? g1[t] : 0.0) - w_hat[column] * p[t];
      add_times_axis(column, 1.0, p, out);
    }
}

// sum over l > N of (l + 1) t^l = t^(N+1) ((N + 2) - (N + 1) t) / (1 - t)^2.
void expansion_remainder_bounds(double t, double bounds[amplitude_expansion::max_order + 1]) {
  // For t < 1. With t = 0.5 and N = 0, bounds[0] = 0.5 (2 - 0.5) 4 = 3, which equals 2(0.5) +
  // 3(0.25) + 4(0.125) + ...
  const double tail = 1.0 / ((1.0 - t) * (1.0 - t));
  double power = t;
  for (int n = 0; n <= amplitude_expansion::max_order; ++n, power *= t)
    bounds[n] = power * ((n + 2.0) - (n + 1.0) * t) * tail;
}

}  // namespace vantrel_internal
