/*
 * Builds Simpson 1/3 weight grids. The counts are checked first, then each axis gets its
 * one-dimensional weights, and the grid is their outer product, so every grid element is a product
 * of per-axis weights.
 */
#include "numerics/simpson_weights.hpp"

#include <cstdlib>
#include <initializer_list>
#include <iostream>

namespace {

// Writes the requirement to standard error and ends the process with exit(-1), so the caller never
// sees a return.
[[noreturn]] void simpson_input_error(const char* requirement) {
  std::cerr << "input error: from method calculate_simpson_13_weights\n\tnumber of input points should be "
            << requirement << "!\n\taborting!\n";
  std::exit(-1);
}

// Every count is tested for positivity before any is tested for parity.
void check_counts(std::initializer_list<int> counts) {
  // Counts {4, -1} report "positive", not "odd", because the positivity loop runs over all counts
  // first.
  for (int n : counts)
    if (n <= 0) simpson_input_error("positive");
  for (int n : counts)
    if (n % 2 == 0) simpson_input_error("odd");
}

}  // namespace

// Each value formed once, product or sum first, then the division by 3.
blitz::Array<double, 1> vantrel_internal::simpson_13_axis_weights(int n, double h) {
  blitz::Array<double, 1> w(n);
  w = h / 3;
  const double odd_weight = (h * 4) / 3;
  // With n = 5 and h = 0.3 the result is 0.1, 0.4, 0.2, 0.4, 0.1: odd indices 1..n-2 get 4h/3,
  // interior even indices 2..n-3 get 2h/3 and both ends keep h/3. n = 1 leaves one h/3.
  for (int i = 1; i <= n - 2; i += 2) w(i) = odd_weight;
  const double even_weight = (h + h) / 3;
  for (int i = 2; i <= n - 3; i += 2) w(i) = even_weight;
  return w;
}

blitz::Array<double, 2> calculate_simpson_13_weights(int n1, int n2, double h1, double h2) {
  check_counts({n1, n2});
  const blitz::Array<double, 1> w1 = vantrel_internal::simpson_13_axis_weights(n1, h1);
  const blitz::Array<double, 1> w2 = vantrel_internal::simpson_13_axis_weights(n2, h2);
  blitz::firstIndex i;
  blitz::secondIndex j;
  blitz::Array<double, 2> weights(n1, n2);
  weights = w1(i) * w2(j);
  return weights;
}

blitz::Array<double, 3> calculate_simpson_13_weights(int n1, int n2, int n3, double h1, double h2,
                                                     double h3) {
  check_counts({n1, n2, n3});
  const blitz::Array<double, 1> w1 = vantrel_internal::simpson_13_axis_weights(n1, h1);
  const blitz::Array<double, 1> w2 = vantrel_internal::simpson_13_axis_weights(n2, h2);
  const blitz::Array<double, 1> w3 = vantrel_internal::simpson_13_axis_weights(n3, h3);
  blitz::firstIndex i;
  blitz::secondIndex j;
  blitz::thirdIndex k;
  blitz::Array<double, 3> weights(n1, n2, n3);
  // The per-axis products are always grouped in this one order.
  weights = (w1(i) * w2(j)) * w3(k);
  return weights;
}
