#include "radiation/far_field_separated.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "numerics/matrix_product.hpp"
#include "radiation/ring_progress.hpp"

namespace {

const double four_pi = 12.566370614359172;
// Stage 1 is kept for a batch of rings at a time: at most this many bytes,
// and at least one ring.
const long long batch_bytes = 64LL << 20;
// Columns (c, x, y) of one stage-1 work item.
const int stage1_chunk = 256;

long long round_up(long long n, long long multiple) { return (n + multiple - 1) / multiple * multiple; }

// Azimuths per work item of stages 2 to 4 (a multiple of the product's column multiple).
int phi_chunk(int n_phi) { return n_phi <= 8 ? 8 : n_phi <= 16 ? 16 : 32; }

int batch_rings(long long columns, int order, int n_theta) {
  const long long per_ring = 16 * (order + 1) * columns;
  return static_cast<int>(std::max(1LL, std::min<long long>(n_theta, batch_bytes / per_ring)));
}

// A shared table of `count` doubles, contents undefined. Tables of a few
// megabytes are aligned to and offered to transparent huge pages: their first
// touches are far cheaper there.
double* allocate_table(long long count) {
  const std::size_t huge_page = std::size_t(2) << 20;
  const std::size_t bytes = static_cast<std::size_t>(std::max(1LL, count)) * sizeof(double);
  if (bytes < 2 * huge_page) return static_cast<double*>(std::aligned_alloc(64, round_up(bytes, 64)));
  void* table = std::aligned_alloc(huge_page, round_up(bytes, huge_page));
  if (table) madvise(table, round_up(bytes, huge_page), MADV_HUGEPAGE);
  return static_cast<double*>(table);
}

int monomials(int order) { return (order + 1) * (order + 2) * (order + 3) / 6; }

}  // namespace

// Per-thread tables of one work item, split into real and imaginary planes.
struct far_field_separated::scratch {
  explicit scratch(const far_field_separated& sum, int w) : width(w) {
    const int powers = sum.expansion_.order() + 1, terms = sum.expansion_.terms();
    const long long sizes[] = {2LL * powers * sum.nz_,        2LL * sum.ny_ * powers * w,
                               2LL * sum.nx_ * powers * w,    2LL * 3 * sum.nx_ * powers * w,
                               2LL * 3 * terms * w,           amplitude_expansion::entries * terms,
                               sum.expansion_.scratch_size(), powers};
    long long total = 0;
    for (long long size : sizes) total += size;
    buffer.reset(new double[total]);
    double* next = buffer.get();
    double** planes[] = {&tz_re, &ty_re, &tx_re, &y_re, &v_re, &coefficient, &expansion, &scale};
    for (int i = 0; i < 8; ++i) *planes[i] = next, next += sizes[i];
    tz_im = tz_re + powers * sum.nz_;
    ty_im = ty_re + sum.ny_ * powers * w;
    tx_im = tx_re + sum.nx_ * powers * w;
    y_im = y_re + 3 * sum.nx_ * powers * w;
    v_im = v_re + 3 * terms * w;
  }
  static long long bytes(long long nx, long long ny, long long nz, int order, int w) {
    const long long powers = order + 1, terms = monomials(order);
    return 8 * (2 * powers * (nz + (ny + nx + 3 * nx) * w) + 2 * 3 * terms * w +
                (amplitude_expansion::entries + 12) * terms + powers);
  }

  int width;
  int z_table_ring = -1;  // the ring whose z table tz holds
  std::unique_ptr<double[]> buffer;
  double *tz_re, *tz_im;  // (order + 1) x Nz: z'^m exp(-i k cos t z)
  double *ty_re, *ty_im;  // Ny x (order + 1) w: y'^n exp(-i k s_y y), columns (n, p)
  double *tx_re, *tx_im;  // Nx x (order + 1) w: x'^l exp(-i k s_x x), columns (l, p)
  double *y_re, *y_im;    // 3 Nx x (order + 1) w: stage 2, rows (c, x), columns (n, p)
  double *v_re, *v_im;    // 3 terms x w: the moments V, rows (c, monomial)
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
                                         const double centre[3], int order)
    : x_(x),
      y_(y),
      z_(z),
      weights_(weights),
      Ex_(Ex),
      Ey_(Ey),
      Ez_(Ez),
      centre_{centre[0], centre[1], centre[2]},
      expansion_(order),
      nx_(x.extent(0)),
      ny_(y.extent(0)),
      nz_(z.extent(0)),
      columns_(static_cast<int>(round_up(3LL * nx_ * ny_, product_column_multiple))) {}

far_field_separated::~far_field_separated() {
  for (double* table : {moments_re_, moments_im_, stage1_re_, stage1_im_}) std::free(table);
}

double far_field_separated::work(int nx, int ny, int nz, int n_theta, int n_phi, int order) {
  const double powers = order + 1, pairs = powers * (order + 2) / 2, terms = monomials(order);
  const double columns = static_cast<double>(round_up(3LL * nx * ny, product_column_multiple));
  const int w = phi_chunk(n_phi);
  const double azimuths = static_cast<double>(round_up(n_phi, w));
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
  const long long rings = batch_rings(columns, order, static_cast<int>(n_theta));
  const long long shared = 16 * columns * (nz + rings * (order + 1));
  return shared + threads * scratch::bytes(nx, ny, nz, order, phi_chunk(static_cast<int>(n_phi)));
}

void far_field_separated::compute(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi,
                                  double f, double k, blitz::Array<std::complex<double>, 2>& Fx,
                                  blitz::Array<std::complex<double>, 2>& Fy,
                                  blitz::Array<std::complex<double>, 2>& Fz, ring_progress& progress) {
  const int n_theta = theta.extent(0), n_phi = phi.extent(0), powers = expansion_.order() + 1;
#pragma omp single
  {
    batch_rings_ = batch_rings(columns_, expansion_.order(), n_theta);
    moments_re_ = allocate_table(static_cast<long long>(nz_) * columns_);
    moments_im_ = allocate_table(static_cast<long long>(nz_) * columns_);
    stage1_re_ = allocate_table(static_cast<long long>(batch_rings_) * powers * columns_);
    stage1_im_ = allocate_table(static_cast<long long>(batch_rings_) * powers * columns_);
  }
  transpose_moments();
  const int w = phi_chunk(n_phi);
  scratch s(*this, w);
  const int column_chunks = (columns_ + stage1_chunk - 1) / stage1_chunk;
  const int phi_chunks = (n_phi + w - 1) / w;
  for (int first = 0; first < n_theta; first += batch_rings_) {
    const int rings = std::min(batch_rings_, n_theta - first);
#pragma omp for schedule(dynamic, 1)
    for (int item = 0; item < rings * column_chunks; ++item) {
      progress.reach(first);
      contract_z(first + item / column_chunks, item / column_chunks, item % column_chunks, k, theta, s);
    }
#pragma omp for schedule(dynamic, 1)
    for (int item = 0; item < rings * phi_chunks; ++item) {
      progress.reach(first + item / phi_chunks);
      contract_xy(first + item / phi_chunks, item / phi_chunks, item % phi_chunks, theta, phi, f, k, Fx, Fy,
                  Fz, s);
    }
  }
}

// The moments W E_c, z-major: row z holds the columns (c, x, y), padded with zeros.
void far_field_separated::transpose_moments() {
  const blitz::Array<std::complex<double>, 3>* fields[3] = {&Ex_, &Ey_, &Ez_};
#pragma omp for schedule(dynamic, 1)
  for (int ix = 0; ix < nx_; ++ix)
    for (int iz = 0; iz < nz_; ++iz) {
      double* re = moments_re_ + static_cast<long long>(iz) * columns_;
      double* im = moments_im_ + static_cast<long long>(iz) * columns_;
      for (int c = 0; c < 3; ++c)
        for (int iy = 0; iy < ny_; ++iy) {
          const std::complex<double> m = (*fields[c])(ix, iy, iz) * weights_(ix, iy, iz);
          re[(c * nx_ + ix) * ny_ + iy] = m.real();
          im[(c * nx_ + ix) * ny_ + iy] = m.imag();
        }
      if (ix == 0)
        std::fill(re + 3 * nx_ * ny_, re + columns_, 0.0), std::fill(im + 3 * nx_ * ny_, im + columns_, 0.0);
    }
}

// Stage 1 for one ring and one chunk of the columns (c, x, y).
void far_field_separated::contract_z(int ring, int local_ring, int chunk, double k,
                                     const blitz::Array<double, 1>& theta, scratch& s) {
  const int powers = expansion_.order() + 1;
  if (s.z_table_ring != ring) {
    const double kz = k * std::cos(theta(ring));
    for (int iz = 0; iz < nz_; ++iz) {
      const double angle = -(kz * z_(iz)), dz = z_(iz) - centre_[2];
      const double c = std::cos(angle), sn = std::sin(angle);
      double power = 1.0;
      for (int m = 0; m < powers; ++m, power *= dz) {
        s.tz_re[m * nz_ + iz] = power * c;
        s.tz_im[m * nz_ + iz] = power * sn;
      }
    }
    s.z_table_ring = ring;
  }
  const int first = chunk * stage1_chunk, width = std::min(stage1_chunk, columns_ - first);
  const long long row = static_cast<long long>(local_ring) * powers * columns_ + first;
  complex_product(powers, width, nz_, {s.tz_re, s.tz_im, nz_},
                  {moments_re_ + first, moments_im_ + first, columns_},
                  {stage1_re_ + row, stage1_im_ + row, columns_});
}

namespace {

// Columns (power, azimuth) of the table coordinate'^power exp(-i wave_number(p) coordinate),
// zeros for azimuths beyond the last.
void fill_axis_table(const blitz::Array<double, 1>& axis, double centre, const double* wave_numbers,
                     int count, int width, int powers, double* re, double* im) {
  const int stride = powers * width;
  for (int i = 0; i < axis.extent(0); ++i) {
    const double offset = axis(i) - centre;
    for (int j = 0; j < width; ++j) {
      const double angle = j < count ? -(wave_numbers[j] * axis(i)) : 0.0;
      const double c = j < count ? std::cos(angle) : 0.0, sn = j < count ? std::sin(angle) : 0.0;
      double power = 1.0;
      for (int n = 0; n < powers; ++n, power *= offset) {
        re[i * stride + n * width + j] = power * c;
        im[i * stride + n * width + j] = power * sn;
      }
    }
  }
}

}  // namespace

// Stages 2 to 4 for one ring and one chunk of azimuths.
void far_field_separated::contract_xy(int ring, int local_ring, int chunk,
                                      const blitz::Array<double, 1>& theta,
                                      const blitz::Array<double, 1>& phi, double f, double k,
                                      blitz::Array<std::complex<double>, 2>& Fx,
                                      blitz::Array<std::complex<double>, 2>& Fy,
                                      blitz::Array<std::complex<double>, 2>& Fz, scratch& s) {
  const int order = expansion_.order(), powers = order + 1, terms = expansion_.terms(), w = s.width;
  const int first = chunk * w, count = std::min(w, phi.extent(0) - first), stride = powers * w;
  const double st = std::sin(theta(ring)), ct = std::cos(theta(ring));
  double kx[64], ky[64], direction[64][3];
  for (int j = 0; j < count; ++j) {
    const double sp = std::sin(phi(first + j)), cp = std::cos(phi(first + j));
    direction[j][0] = st * cp, direction[j][1] = st * sp, direction[j][2] = ct;
    kx[j] = k * direction[j][0], ky[j] = k * direction[j][1];
  }
  fill_axis_table(y_, centre_[1], ky, count, w, powers, s.ty_re, s.ty_im);
  fill_axis_table(x_, centre_[0], kx, count, w, powers, s.tx_re, s.tx_im);
  std::fill(s.v_re, s.v_re + 3 * terms * w, 0.0);
  std::fill(s.v_im, s.v_im + 3 * terms * w, 0.0);

  for (int m = 0; m <= order; ++m) {
    // Stage 2: rows (c, x) of ring's stage-1 row m, columns (n, p) for n <= order - m.
    const long long row = (static_cast<long long>(local_ring) * powers + m) * columns_;
    complex_product(3 * nx_, (powers - m) * w, ny_, {stage1_re_ + row, stage1_im_ + row, ny_},
                    {s.ty_re, s.ty_im, stride}, {s.y_re, s.y_im, stride});
    // Stage 3: V(c, x^l y^n z^m) += sum over x of Y(c, x; n) x'^l exp(-i k s_x x).
    for (int c = 0; c < 3; ++c)
      for (int n = 0; n <= order - m; ++n)
        for (int ix = 0; ix < nx_; ++ix) {
          const double* yr = s.y_re + (c * nx_ + ix) * stride + n * w;
          const double* yi = s.y_im + (c * nx_ + ix) * stride + n * w;
          for (int l = 0; l <= order - m - n; ++l) {
            double* vr = s.v_re + (c * terms + expansion_.index(l, n, m)) * w;
            double* vi = s.v_im + (c * terms + expansion_.index(l, n, m)) * w;
            const double* tr = s.tx_re + ix * stride + l * w;
            const double* ti = s.tx_im + ix * stride + l * w;
#pragma omp simd
            for (int j = 0; j < w; ++j) {
              vr[j] += yr[j] * tr[j] - yi[j] * ti[j];
              vi[j] += yr[j] * ti[j] + yi[j] * tr[j];
            }
          }
        }
  }

  // Stage 4: the expansion about w = f s - c at each sphere point, applied to the moments.
  const std::complex<double> prefactor = std::polar(1.0, f * k) / four_pi;
  blitz::Array<std::complex<double>, 2>* fields[3] = {&Fx, &Fy, &Fz};
  for (int j = 0; j < count; ++j) {
    double to_point[3], norm2 = 0.0;
    for (int a = 0; a < 3; ++a)
      to_point[a] = f * direction[j][a] - centre_[a], norm2 += to_point[a] * to_point[a];
    const double norm = std::sqrt(norm2),
                 w_hat[3] = {to_point[0] / norm, to_point[1] / norm, to_point[2] / norm};
    expansion_.coefficients(w_hat, s.coefficient, s.expansion);
    s.scale[0] = 1.0 / norm;
    for (int d = 1; d <= order; ++d) s.scale[d] = s.scale[d - 1] / norm;
    for (int c = 0; c < 3; ++c) {
      double sum_re = 0.0, sum_im = 0.0;
      for (int c2 = 0; c2 < 3; ++c2) {
        const double* coefficient = s.coefficient + amplitude_expansion::entry(c, c2) * terms;
        const double* vr = s.v_re + c2 * terms * w;
        const double* vi = s.v_im + c2 * terms * w;
        for (int t = 0; t < terms; ++t) {
          const double factor = coefficient[t] * s.scale[expansion_.degree(t)];
          sum_re += factor * vr[t * w + j];
          sum_im += factor * vi[t * w + j];
        }
      }
      (*fields[c])(ring, first + j) = prefactor * std::complex<double>(sum_re, sum_im);
    }
  }
}
