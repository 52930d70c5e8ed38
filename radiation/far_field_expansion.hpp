// The amplitude of the dipole far field as a polynomial in the grid point.
//
// A moment E at grid point r radiates to the sphere point f s the amplitude
// M(d) E with d = f s - r and M(d) = (|d|^2 I - d d^T) / |d|^3. Around an
// expansion centre c, with w = f s - c and r' = r - c,
//   M(w - r') = M(w_hat - u) / |w|,  u = r' / |w|,
// and M(w_hat - u) is expanded in powers of u: every monomial x^l y^n z^m of
// total degree up to the order gets a symmetric 3 x 3 coefficient that
// depends on w_hat alone. Since M is homogeneous of degree -1, truncating at
// total degree N drops exactly the terms of degree N + 1 and above in |u|.
#pragma once

#include <vector>

namespace vantrel_internal {

class amplitude_expansion {
 public:
  // The largest order offered: beyond it the direct sum is the cheaper method.
  static constexpr int max_order = 12;
  // The six distinct entries of a symmetric 3 x 3 matrix, in this order.
  static constexpr int entries = 6;
  static int entry(int row, int column);  // xx 0, xy 1, xz 2, yy 3, yz 4, zz 5

  explicit amplitude_expansion(int order);

  int order() const { return order_; }
  // Monomials of total degree <= order, ordered by degree.
  int terms() const { return static_cast<int>(degree_.size()); }
  int index(int l, int n, int m) const { return index_[(l * (order_ + 1) + n) * (order_ + 1) + m]; }
  int degree(int term) const { return degree_[term]; }
  // Doubles of scratch that coefficients() needs at an order.
  static int scratch_size(int order) { return 2 * (order + 1) * (order + 2) * (order + 3); }

  // coefficient[e * terms() + t]: entry e of the matrix coefficient of
  // monomial t of M(w_hat - u), for a unit vector w_hat.
  void coefficients(const double w_hat[3], double* coefficient, double* scratch) const;

 private:
  // p_out += factor * u_axis * p_in (terms beyond the order dropped).
  void add_times_axis(int axis, double factor, const double* p_in, double* p_out) const;
  // p_out = (|u|^2 - 2 w_hat.u) * p_in.
  void times_h(const double w_hat[3], const double* p_in, double* p_out) const;

  int order_;
  std::vector<int> index_;      // (l, n, m) -> term, -1 beyond the order
  std::vector<int> degree_;     // term -> total degree
  std::vector<int> raise_[3];   // term -> term times u_axis, -1 beyond the order
  std::vector<int> raise2_[3];  // term -> term times u_axis^2, -1 beyond the order
};

// Bounds on the spectral norm of the part of M(w_hat - u) beyond each order
// N = 0 .. max_order, for |u| = t < 1 and any w_hat, into bounds[N]:
// sum over l > N of (l + 1) t^l. The degree-l part of M along a ray has norm
// at most (l + 1) t^l (its largest value over all angles grows like
// sqrt(l + 1): 1, 1.15, 1.5, 1.65, 1.88, 2.01, ... at l = 0, 1, 2, ...).
void expansion_remainder_bounds(double t, double bounds[amplitude_expansion::max_order + 1]);

}  // namespace vantrel_internal
