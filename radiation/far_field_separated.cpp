#include "radiation/far_field_separated.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "numerics/fast_trig.hpp"
#include "numerics/matrix_product.hpp"
#include "numerics/progress.hpp"
#include "numerics/work_buffer.hpp"

namespace vantrel_internal {

namespace {

const double four_pi = 12.566370614359172;
// Stage 1 of a ring is kept in one of a few slots until its stage 2 is done:
// at most this many slots and bytes, and at least one slot.
const int slot_limit = 16;
const long long slot_bytes = 128LL << 20;
// Stage 1 of a ring is split into chunks of this many columns (c, x, y), one
// task each.
const int columns_per_chunk = 2048;

long long round_up(long long n, long long multiple) { return (n + multiple - 1) / multiple * multiple; }

// Stages 2 to 4 of a ring are split into chunks of this many azimuths, one
// task each; the last chunk of a ring takes the rest, its tables padded to a
// multiple of 8 columns.
const int azimuths_per_chunk = 32;
int table_width(int n_phi) {
  return static_cast<int>(std::min<long long>(azimuths_per_chunk, round_up(n_phi, 8)));
}

int ring_slots(long long columns, int order, int n_theta) {
  const long long per_ring = 16 * (order + 1) * columns;
  return static_cast<int>(
      std::max(1LL, std::min<long long>(std::min(n_theta, slot_limit), slot_bytes / per_ring)));
}

// complex_product counts rows in an int: 3 Nx rows of stage 2 are taken in
// products of at most this many (in practice one product).
const std::ptrdiff_t rows_per_product = 1 << 30;

int column_chunks(long long columns) {
  return static_cast<int>((columns + columns_per_chunk - 1) / columns_per_chunk);
}

int monomials(int order) { return (order + 1) * (order + 2) * (order + 3) / 6; }

// The table (axis(i) - centre)^n exp(-i wave_numbers[j] axis(i)) at
// [i * row + n * power + j] for n < powers and j < count, zeros for
// count <= j < width (width <= 64).
void fill_phase_powers(const blitz::Array<double, 1>& axis, double centre, const double* wave_numbers,
                       int count, int width, int powers, long long row, long long power, double* re,
                       double* im) {
  double angles[64], sines[64], cosines[64];
  for (int i = 0; i < axis.extent(0); ++i) {
    for (int j = 0; j < count; ++j) angles[j] = -(wave_numbers[j] * axis(i));
    sincos_block(angles, sines, cosines, static_cast<std::size_t>(count));
    std::fill(sines + count, sines + width, 0.0);
    std::fill(cosines + count, cosines + width, 0.0);
    const double offset = axis(i) - centre;
    double factor = 1.0;
    for (int n = 0; n < powers; ++n, factor *= offset)
      for (int j = 0; j < width; ++j) {
        re[i * row + n * power + j] = factor * cosines[j];
        im[i * row + n * power + j] = factor * sines[j];
      }
  }
}

}  // namespace

// Per-thread tables of one task, split into real and imaginary planes,
// laid out for `width` azimuths (a multiple of 8).
struct far_field_separated::scratch {
  static constexpr int tables = 8;
  // Doubles of each table, in the order of the members below.
  static void table_sizes(long long nx, long long ny, long long nz, int order, int w,
                          long long sizes[tables]) {
    const long long powers = order + 1, terms = monomials(order);
    const long long all[tables] = {2 * powers * nz,
                                   2 * ny * powers * w,
                                   2 * nx * powers * w,
                                   2 * 3 * nx * powers * w,
                                   2 * 3 * terms * w,
                                   amplitude_expansion::entries * terms,
                                   amplitude_expansion::scratch_size(order),
                                   powers};
    std::copy(all, all + tables, sizes);
  }
  // Doubles of the whole buffer: at least a huge page, whose first touch costs
  // far less than those of the small pages it would otherwise take.
  static long long doubles(const long long sizes[tables]) {
    return std::max(std::accumulate(sizes, sizes + tables, 0LL), (2LL << 20) / 8);
  }
  static long long bytes(long long nx, long long ny, long long nz, int order, int w) {
    long long sizes[tables];
    table_sizes(nx, ny, nz, order, w, sizes);
    return 8 * doubles(sizes);
  }

  scratch(int nx, int ny, int nz, int order, int w) {
    long long sizes[tables];
    table_sizes(nx, ny, nz, order, w, sizes);
    buffer.resize(static_cast<std::size_t>(doubles(sizes)));
    double** planes[tables] = {&tz_re, &ty_re, &tx_re, &y_re, &v_re, &coefficient, &expansion, &scale};
    double* next = buffer.data();
    for (int i = 0; i < tables; ++i) *planes[i] = next, next += sizes[i];
    tz_im = tz_re + sizes[0] / 2, ty_im = ty_re + sizes[1] / 2, tx_im = tx_re + sizes[2] / 2;
    y_im = y_re + sizes[3] / 2, v_im = v_re + sizes[4] / 2;
  }

  int z_table_ring = -1;  // the ring whose z table tz holds
  work_buffer buffer;
  double *tz_re, *tz_im;  // (order + 1) x Nz: z'^m exp(-i k cos t z)
  double *ty_re, *ty_im;  // Ny x (order + 1) width: y'^n exp(-i k s_y y), columns (n, p)
  double *tx_re, *tx_im;  // Nx x (order + 1) width: x'^l exp(-i k s_x x), columns (l, p)
  double *y_re, *y_im;    // 3 Nx x (order + 1) width: stage 2, rows (c, x), columns (n, p)
  double *v_re, *v_im;    // 3 terms x width: the moments V, rows (c, monomial)
  double* coefficient;    // 6 x terms: the expansion at one sphere point
  double* expansion;      // scratch of amplitude_expansion::coefficients
  double* scale;          // |w|^-(d + 1) for each degree d
};

far_field_separated::far_field_separated(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                                         const blitz::Array<double, 1>& z,
                                         const blitz::Array<double, 3>& weights,
                                         const blitz::Array<std::complex<double>, 3>& Ex,
                                         const blitz::Array<std::complex<double>, 3>& Ey,
                                         const blitz::Array<std::complex<double>, 3>& Ez,
                                         const double centre[3])
    : x_(x),
      y_(y),
      z_(z),
      weights_(weights),
      Ex_(Ex),
      Ey_(Ey),
      Ez_(Ez),
      centre_{centre[0], centre[1], centre[2]},
      nx_(x.extent(0)),
      ny_(y.extent(0)),
      nz_(z.extent(0)),
      columns_(round_up(3 * nx_ * ny_, product_column_multiple)) {
  moments_.resize(static_cast<std::size_t>(2 * nz_ * columns_));
  moments_re_ = moments_.data(), moments_im_ = moments_re_ + nz_ * columns_;
}

far_field_separated::~far_field_separated() = default;

double far_field_separated::work(int nx, int ny, int nz, int n_theta, int n_phi, int order) {
  const double powers = order + 1, pairs = powers * (order + 2) / 2, terms = monomials(order);
  const double columns = static_cast<double>(round_up(3LL * nx * ny, product_column_multiple));
  const double azimuths = static_cast<double>(round_up(n_phi, 8));
  const double stage1 = n_theta * powers * nz * columns;
  const double stage2 = n_theta * azimuths * 3.0 * nx * ny * pairs;
  const double stage3 = n_theta * azimuths * 3.0 * nx * terms;
  // Tables, the expansion coefficients and their combination at every sphere point.
  const double sphere = n_theta * azimuths * (powers * (nx + ny) * 4.0 + terms * (4.0 * order + 24.0));
  return stage1 + stage2 + stage3 + sphere;
}

long long far_field_separated::work_bytes(long long nx, long long ny, long long nz, long long n_theta,
                                          long long n_phi, int order, int threads) {
  const long long columns = round_up(3 * nx * ny, product_column_multiple);
  const long long slots = ring_slots(columns, order, static_cast<int>(n_theta));
  // The tables of moments and of stage 1, and the objects that the tasks'
  // dependences name, a byte for each slot and chunk of columns.
  const long long shared = 16 * columns * (nz + slots * (order + 1)) + slots * column_chunks(columns);
  const long long per_thread = scratch::bytes(nx, ny, nz, order, table_width(static_cast<int>(n_phi))) +
                               sizeof(scratch) + sizeof(std::unique_ptr<scratch>);
  return shared + threads * per_thread;
}

// Row z of the table holds the columns (c, x, y), padded with zeros.
void far_field_separated::transpose_plane(int ix) {
  const blitz::Array<std::complex<double>, 3>* fields[3] = {&Ex_, &Ey_, &Ez_};
  for (std::ptrdiff_t iz = 0; iz < nz_; ++iz) {
    double* re = moments_re_ + iz * columns_;
    double* im = moments_im_ + iz * columns_;
    for (int c = 0; c < 3; ++c) {
      const blitz::Array<std::complex<double>, 3>& field = *fields[c];
      const std::complex<double>* e = field.data() + ix * field.stride(0) + iz * field.stride(2);
      const double* w = weights_.data() + ix * weights_.stride(0) + iz * weights_.stride(2);
      const std::ptrdiff_t column = (c * nx_ + ix) * ny_;
      for (std::ptrdiff_t iy = 0; iy < ny_; ++iy) {
        const std::complex<double> m = e[iy * field.stride(1)] * w[iy * weights_.stride(1)];
        re[column + iy] = m.real();
        im[column + iy] = m.imag();
      }
    }
    if (ix == 0)
      std::fill(re + 3 * nx_ * ny_, re + columns_, 0.0), std::fill(im + 3 * nx_ * ny_, im + columns_, 0.0);
  }
}

void far_field_separated::prepare(int order, int n_theta) {
  expansion_ = std::make_unique<amplitude_expansion>(order);
  slots_ = ring_slots(columns_, order, n_theta);
  const std::ptrdiff_t rows = static_cast<std::ptrdiff_t>(slots_) * (order + 1);
  stage1_.resize(static_cast<std::size_t>(2 * rows * columns_));
  stage1_re_ = stage1_.data(), stage1_im_ = stage1_re_ + rows * columns_;
}

// The tasks of each ring, created in ring order by one thread and run by all:
// stage 1 in chunks of columns, then stages 2 to 4 in chunks of azimuths.
// Their dependences name one object per slot and chunk of columns: a chunk
// of stage 1 waits for the tasks before it that read its part of the slot,
// and a chunk of stages 2 to 4 waits for every chunk of the ring's stage 1.
void far_field_separated::compute(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi,
                                  double f, double k, blitz::Array<std::complex<double>, 2>& Fx,
                                  blitz::Array<std::complex<double>, 2>& Fy,
                                  blitz::Array<std::complex<double>, 2>& Fz, step_progress& progress) {
  const int n_theta = theta.extent(0), n_phi = phi.extent(0);
  if (n_theta == 0 || n_phi == 0) return;
  const int z_chunks = column_chunks(columns_);
  const int azimuth_chunks = (n_phi + azimuths_per_chunk - 1) / azimuths_per_chunk;
  std::vector<std::unique_ptr<scratch>> scratches(static_cast<std::size_t>(omp_get_max_threads()));
  auto own_scratch = [&scratches]() -> scratch& {
    return *scratches[static_cast<std::size_t>(omp_get_thread_num())];
  };
  std::vector<char> slot_parts(static_cast<std::size_t>(slots_) * z_chunks);
#pragma omp parallel
  {
    // Each thread's tables, made before the thread can run a task.
    scratches[static_cast<std::size_t>(omp_get_thread_num())] =
        std::make_unique<scratch>(nx_, ny_, nz_, expansion_->order(), table_width(n_phi));
    // The primary thread creates the tasks; a single construct may fall to
    // another thread, whose table of task dependences GCC 12's OpenMP runtime
    // then never frees.
#pragma omp masked
    for (int ring = 0; ring < n_theta; ++ring) {
      const int first_part = ring % slots_ * z_chunks;
      for (int chunk = 0; chunk < z_chunks; ++chunk) {
#pragma omp task depend(out : slot_parts.data()[first_part + chunk])
        {
          progress.reach(ring);
          contract_z(ring, chunk, k, theta, own_scratch());
        }
      }
      for (int chunk = 0; chunk < azimuth_chunks; ++chunk) {
#pragma omp task depend(iterator(part = 0 : z_chunks), in : slot_parts.data()[first_part + part])
        {
          progress.reach(ring);
          contract_xy(ring, chunk, theta, phi, f, k, Fx, Fy, Fz, own_scratch());
        }
      }
    }
  }
}

// Stage 1 for one ring and one chunk of the columns (c, x, y).
void far_field_separated::contract_z(int ring, int chunk, double k, const blitz::Array<double, 1>& theta,
                                     scratch& s) {
  const int powers = expansion_->order() + 1;
  if (s.z_table_ring != ring) {
    const double kz = k * std::cos(theta(ring));
    fill_phase_powers(z_, centre_[2], &kz, 1, 1, powers, 1, nz_, s.tz_re, s.tz_im);
    s.z_table_ring = ring;
  }
  const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(chunk) * columns_per_chunk;
  const int width = static_cast<int>(std::min<std::ptrdiff_t>(columns_per_chunk, columns_ - first));
  const std::ptrdiff_t out = static_cast<std::ptrdiff_t>(ring % slots_) * powers * columns_ + first;
  complex_product(powers, width, static_cast<int>(nz_), {s.tz_re, s.tz_im, nz_},
                  {moments_re_ + first, moments_im_ + first, columns_},
                  {stage1_re_ + out, stage1_im_ + out, columns_});
}

namespace {

// The sums of eight azimuths in one vector, loaded and stored without alignment.
typedef double azimuth_vector __attribute__((vector_size(8 * sizeof(double)), aligned(sizeof(double))));

// Stage 3 for the monomials x^l y^n z^m of one power m: for each component c,
// V(c; l, n, m) = sum over x of Y(c, x; n) x'^l exp(-i k s_x x), over
// `blocks` vectors of azimuths at once so that the sums stay in registers and
// do not wait on one another.
template <int blocks>
inline __attribute__((always_inline)) void contract_x_blocks(const amplitude_expansion& expansion, int m,
                                                             std::ptrdiff_t nx, const double* y_re,
                                                             const double* y_im, const double* x_re,
                                                             const double* x_im, double* v_re, double* v_im) {
  const int order = expansion.order(), terms = expansion.terms(), width = 8 * blocks;
  const std::ptrdiff_t stride = (order + 1) * width;
  for (int c = 0; c < 3; ++c)
    for (int n = 0; n <= order - m; ++n)
      for (int l = 0; l <= order - m - n; ++l) {
        azimuth_vector sum_re[blocks] = {}, sum_im[blocks] = {};
        for (std::ptrdiff_t ix = 0; ix < nx; ++ix) {
          const std::ptrdiff_t y = (c * nx + ix) * stride + n * width, t = ix * stride + l * width;
          const azimuth_vector *yr = reinterpret_cast<const azimuth_vector*>(y_re + y),
                               *yi = reinterpret_cast<const azimuth_vector*>(y_im + y);
          const azimuth_vector *tr = reinterpret_cast<const azimuth_vector*>(x_re + t),
                               *ti = reinterpret_cast<const azimuth_vector*>(x_im + t);
          for (int b = 0; b < blocks; ++b) {
            sum_re[b] += yr[b] * tr[b] - yi[b] * ti[b];
            sum_im[b] += yr[b] * ti[b] + yi[b] * tr[b];
          }
        }
        const int row = (c * terms + expansion.index(l, n, m)) * width;
        for (int b = 0; b < blocks; ++b) {
          *reinterpret_cast<azimuth_vector*>(v_re + row + 8 * b) = sum_re[b];
          *reinterpret_cast<azimuth_vector*>(v_im + row + 8 * b) = sum_im[b];
        }
      }
}

__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void contract_x(
    const amplitude_expansion& expansion, int m, std::ptrdiff_t nx, int width, const double* y_re,
    const double* y_im, const double* x_re, const double* x_im, double* v_re, double* v_im) {
  if (width == 8) return contract_x_blocks<1>(expansion, m, nx, y_re, y_im, x_re, x_im, v_re, v_im);
  if (width == 16) return contract_x_blocks<2>(expansion, m, nx, y_re, y_im, x_re, x_im, v_re, v_im);
  if (width == 24) return contract_x_blocks<3>(expansion, m, nx, y_re, y_im, x_re, x_im, v_re, v_im);
  contract_x_blocks<4>(expansion, m, nx, y_re, y_im, x_re, x_im, v_re, v_im);
}

}  // namespace

// Stages 2 to 4 for one ring and one chunk of azimuths.
void far_field_separated::contract_xy(int ring, int chunk, const blitz::Array<double, 1>& theta,
                                      const blitz::Array<double, 1>& phi, double f, double k,
                                      blitz::Array<std::complex<double>, 2>& Fx,
                                      blitz::Array<std::complex<double>, 2>& Fy,
                                      blitz::Array<std::complex<double>, 2>& Fz, scratch& s) {
  const int order = expansion_->order(), powers = order + 1;
  const int first = chunk * azimuths_per_chunk, count = std::min(azimuths_per_chunk, phi.extent(0) - first);
  const int w = static_cast<int>(round_up(count, 8)), stride = powers * w;
  const double st = std::sin(theta(ring)), ct = std::cos(theta(ring));
  double kx[azimuths_per_chunk], ky[azimuths_per_chunk], direction[azimuths_per_chunk][3];
  for (int j = 0; j < count; ++j) {
    const double sp = std::sin(phi(first + j)), cp = std::cos(phi(first + j));
    direction[j][0] = st * cp, direction[j][1] = st * sp, direction[j][2] = ct;
    kx[j] = k * direction[j][0], ky[j] = k * direction[j][1];
  }
  fill_phase_powers(y_, centre_[1], ky, count, w, powers, stride, w, s.ty_re, s.ty_im);
  fill_phase_powers(x_, centre_[0], kx, count, w, powers, stride, w, s.tx_re, s.tx_im);
  for (int m = 0; m <= order; ++m) {
    // Stage 2: rows (c, x) of the ring's stage-1 row m, columns (n, p) for
    // n <= order - m; the rows in products of at most rows_per_product.
    const std::ptrdiff_t row = (static_cast<std::ptrdiff_t>(ring % slots_) * powers + m) * columns_;
    for (std::ptrdiff_t first_row = 0; first_row < 3 * nx_; first_row += rows_per_product) {
      const int rows = static_cast<int>(std::min<std::ptrdiff_t>(rows_per_product, 3 * nx_ - first_row));
      const std::ptrdiff_t in = row + first_row * ny_, out = first_row * stride;
      complex_product(rows, (powers - m) * w, static_cast<int>(ny_), {stage1_re_ + in, stage1_im_ + in, ny_},
                      {s.ty_re, s.ty_im, stride}, {s.y_re + out, s.y_im + out, stride});
    }
    contract_x(*expansion_, m, nx_, w, s.y_re, s.y_im, s.tx_re, s.tx_im, s.v_re, s.v_im);
  }
  combine(ring, first, count, direction, f, k, Fx, Fy, Fz, s);
}

// Stage 4: at each sphere point, the expansion about w = f s - c applied to
// the moments V, times exp(i k f) / (4 pi).
void far_field_separated::combine(int ring, int first, int count, const double (*direction)[3], double f,
                                  double k, blitz::Array<std::complex<double>, 2>& Fx,
                                  blitz::Array<std::complex<double>, 2>& Fy,
                                  blitz::Array<std::complex<double>, 2>& Fz, scratch& s) const {
  const int order = expansion_->order(), terms = expansion_->terms(),
            w = static_cast<int>(round_up(count, 8));
  const std::complex<double> prefactor = std::polar(1.0, f * k) / four_pi;
  blitz::Array<std::complex<double>, 2>* fields[3] = {&Fx, &Fy, &Fz};
  for (int j = 0; j < count; ++j) {
    double to_point[3], norm2 = 0.0;
    for (int a = 0; a < 3; ++a)
      to_point[a] = f * direction[j][a] - centre_[a], norm2 += to_point[a] * to_point[a];
    const double norm = std::sqrt(norm2),
                 w_hat[3] = {to_point[0] / norm, to_point[1] / norm, to_point[2] / norm};
    expansion_->coefficients(w_hat, s.coefficient, s.expansion);
    s.scale[0] = 1.0 / norm;
    for (int d = 1; d <= order; ++d) s.scale[d] = s.scale[d - 1] / norm;
    for (int c = 0; c < 3; ++c) {
      double sum_re = 0.0, sum_im = 0.0;
      for (int c2 = 0; c2 < 3; ++c2) {
        const double* coefficient = s.coefficient + amplitude_expansion::entry(c, c2) * terms;
        const double* vr = s.v_re + c2 * terms * w;
        const double* vi = s.v_im + c2 * terms * w;
        for (int t = 0; t < terms; ++t) {
          const double factor = coefficient[t] * s.scale[expansion_->degree(t)];
          sum_re += factor * vr[t * w + j];
          sum_im += factor * vi[t * w + j];
        }
      }
      (*fields[c])(ring, first + j) = prefactor * std::complex<double>(sum_re, sum_im);
    }
  }
}

}  // namespace vantrel_internal
