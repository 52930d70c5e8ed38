#include "numerics/focal_sum.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "numerics/fast_trig.hpp"
#include "numerics/matrix_product.hpp"
#include "numerics/progress.hpp"
#include "numerics/work_buffer.hpp"

namespace vantrel_internal {

namespace {

using cplx = std::complex<double>;

// A tile of the focal grid, summed by one thread: this many x planes by this
// many y rows. Fixed, so that the work, and with it every rounding, does not
// depend on the number of threads. Three components of two planes make the
// six rows that the product's widest register block takes.
constexpr int tile_planes = 2;
constexpr int tile_rows = 16;
// The exponential tables of all rings take at most this many bytes; a larger
// pupil is summed in groups of rings, each group adding to the field.
constexpr long long table_budget = 64LL << 20;

long long padded(long long n) {
  return (n + product_column_multiple - 1) / product_column_multiple * product_column_multiple;
}

// Row-major copy of one part (real or imaginary) of a complex pupil array.
template <class Part>
std::vector<double> row_major(const blitz::Array<cplx, 2>& a, Part part) {
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(a.size()));
  for (int i = 0; i < a.extent(0); ++i)
    for (int j = 0; j < a.extent(1); ++j) out.push_back(part(a(i, j)));
  return out;
}

std::vector<double> real_parts(const blitz::Array<cplx, 2>& a) {
  return row_major(a, [](cplx v) { return v.real(); });
}

std::vector<double> imaginary_parts(const blitz::Array<cplx, 2>& a) {
  return row_major(a, [](cplx v) { return v.imag(); });
}

// kz of every ring, from the first azimuth of its row.
std::vector<double> ring_values(const blitz::Array<cplx, 2>& a) {
  std::vector<double> out;
  for (int i = 0; i < a.extent(0); ++i) out.push_back(a.extent(1) > 0 ? a(i, 0).imag() : 0.0);
  return out;
}

// exp(i k s) for the n samples s of an axis: cosines into re, sines into im,
// zeros up to `padded_n`.
void exponentials(double k, const blitz::Array<double, 1>& s, int n, int padded_n, double* angle, double* re,
                  double* im) {
  for (int i = 0; i < n; ++i) angle[i] = k * s(i);
  sincos_block(angle, im, re, static_cast<std::size_t>(n));
  std::fill(re + n, re + padded_n, 0.0);
  std::fill(im + n, im + padded_n, 0.0);
}

// out = a b, element by element, for complex vectors in split storage.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void multiply_elements(
    std::size_t n, const double* a_re, const double* a_im, const double* b_re, const double* b_im,
    double* __restrict out_re, double* __restrict out_im) {
  for (std::size_t q = 0; q < n; ++q) {
    out_re[q] = a_re[q] * b_re[q] - a_im[q] * b_im[q];
    out_im[q] = a_re[q] * b_im[q] + a_im[q] * b_re[q];
  }
}

}  // namespace

struct focal_sum::plan {
  int nx, ny, nz;
  int ny_pad, nz_pad;
  int y_blocks, tiles;
  int group_rings, groups;
  int widest_tile;  // rows of the second product in the largest tile
};

// The rings whose exponential tables are held at once: rings
// first_ring .. first_ring + rings - 1, each in the slot of its offset.
struct focal_sum::ring_group {
  int first_ring, rings;
  bool first;  // the first group sets the field, the others add to it
};

// One thread's work space.
struct focal_sum::scratch {
  std::vector<double> angle;
  std::vector<double> w_re, w_im;  // (component, plane) x azimuth: C_c exp(i kx x)
  std::vector<double> s_re, s_im;  // (component, plane) x y: R of one ring
  std::vector<double> r_re, r_im;  // (component, plane, y) x ring: R of the group
  std::vector<double> e_re, e_im;  // (component, plane, y) x z: the group's share of the field
};

// What the threads of one run share: the grid, the exponential tables of
// the rings of the current group and exp(i kz z) of every ring.
struct focal_sum::run_state {
  plan p;
  const blitz::Array<double, 1>*x, *y, *z;
  cplx prefactor;
  blitz::Array<cplx, 3>* E[3];
  step_progress* progress;
  work_buffer x_re, x_im;  // (ring of the group, x, azimuth)
  work_buffer y_re, y_im;  // (ring of the group, azimuth, y), y padded with zeros
  work_buffer z_re, z_im;  // (ring, z), z padded with zeros
};

focal_sum::focal_sum(const blitz::Array<cplx, 2>& exp_arg_x, const blitz::Array<cplx, 2>& exp_arg_y,
                     const blitz::Array<cplx, 2>& exp_arg_z, const blitz::Array<cplx, 2>& Cx,
                     const blitz::Array<cplx, 2>& Cy, const blitz::Array<cplx, 2>& Cz)
    // The exponent factors are purely imaginary: i k sin(theta) cos(phi) and so on.
    : n_theta_(exp_arg_x.extent(0)),
      n_phi_(exp_arg_x.extent(1)),
      kx_(imaginary_parts(exp_arg_x)),
      ky_(imaginary_parts(exp_arg_y)),
      kz_(ring_values(exp_arg_z)),
      c_re_{real_parts(Cx), real_parts(Cy), real_parts(Cz)},
      c_im_{imaginary_parts(Cx), imaginary_parts(Cy), imaginary_parts(Cz)} {}

void focal_sum::run(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                    const blitz::Array<double, 1>& z, cplx prefactor, blitz::Array<cplx, 3>& Ex,
                    blitz::Array<cplx, 3>& Ey, blitz::Array<cplx, 3>& Ez) const {
  blitz::Array<cplx, 3>* E[3] = {&Ex, &Ey, &Ez};
  calculate(x, y, z, prefactor, E, progress_report::printed);
}

void focal_sum::compute(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                        const blitz::Array<double, 1>& z, cplx prefactor, blitz::Array<cplx, 3>& Ex,
                        blitz::Array<cplx, 3>& Ey, blitz::Array<cplx, 3>& Ez) const {
  blitz::Array<cplx, 3>* E[3] = {&Ex, &Ey, &Ez};
  calculate(x, y, z, prefactor, E, progress_report::silent);
}

namespace {

// Rings per group: as many as the table budget holds, at least one.
int rings_per_group(long long nx, long long ny_pad, long long n_theta, long long n_phi) {
  const long long ring_bytes = 2 * 8 * n_phi * (nx + ny_pad);
  const long long fit = ring_bytes > 0 ? table_budget / ring_bytes : n_theta;
  return static_cast<int>(std::max(1LL, std::min(n_theta, fit)));
}

}  // namespace

double focal_sum::work_bytes(double nx, double ny, double nz, double n_theta, double n_phi, int threads) {
  // In doubles: the counts of a record that cannot be run may overflow integers.
  const double multiple = product_column_multiple;
  const double ny_pad = std::ceil(ny / multiple) * multiple, nz_pad = std::ceil(nz / multiple) * multiple;
  const double ring_bytes = 2 * 8 * n_phi * (nx + ny_pad);
  const double group =
      std::max(1.0, std::min(n_theta, ring_bytes > 0 ? std::floor(table_budget / ring_bytes) : n_theta));
  const double widest = 3 * std::min<double>(tile_planes, nx) * std::min<double>(tile_rows, ny);
  const double kernel = 8 * n_theta * n_phi + n_theta;
  const double tables = group * n_phi * (nx + ny_pad) * 2 + n_theta * nz_pad * 2;
  const double per_thread = std::max({n_phi, ny_pad, nz_pad}) + 2 * 3 * tile_planes * n_phi +
                            2 * 3 * tile_planes * tile_rows + 2 * widest * (group + nz_pad);
  return 8 * (kernel + tables + threads * per_thread);
}

void focal_sum::fill_ring_tables(run_state& r, const ring_group& g, int slot,
                                 std::vector<double>& angle) const {
  const plan& p = r.p;
  const std::size_t n_phi = static_cast<std::size_t>(n_phi_);
  const std::size_t ring = static_cast<std::size_t>(g.first_ring + slot);
  const double* kx = &kx_[ring * n_phi];
  const double* ky = &ky_[ring * n_phi];
  // exp(i kx x): for each x, a row over the azimuths.
  for (int i = 0; i < p.nx; ++i) {
    const std::size_t row = (static_cast<std::size_t>(slot) * p.nx + i) * n_phi;
    for (std::size_t q = 0; q < n_phi; ++q) angle[q] = kx[q] * (*r.x)(i);
    sincos_block(angle.data(), r.x_im.data() + row, r.x_re.data() + row, n_phi);
  }
  // exp(i ky y): for each azimuth, a row over y.
  for (std::size_t q = 0; q < n_phi; ++q) {
    const std::size_t row = (static_cast<std::size_t>(slot) * n_phi + q) * p.ny_pad;
    exponentials(ky[q], *r.y, p.ny, p.ny_pad, angle.data(), r.y_re.data() + row, r.y_im.data() + row);
  }
  const std::size_t row = ring * p.nz_pad;
  exponentials(kz_[ring], *r.z, p.nz, p.nz_pad, angle.data(), r.z_re.data() + row, r.z_im.data() + row);
}

void focal_sum::add_ring(const run_state& r, const ring_group& g, const tile_extent& tile, int slot,
                         scratch& s) const {
  const plan& p = r.p;
  const std::size_t n_phi = static_cast<std::size_t>(n_phi_);
  const std::size_t ring = static_cast<std::size_t>(g.first_ring + slot);
  const int m1 = 3 * tile.planes;
  // W(c, i; q) = C_c(ring, q) exp(i kx x_i): the amplitude with the x phase.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < tile.planes; ++i) {
      const std::size_t table_row = (static_cast<std::size_t>(slot) * p.nx + tile.x0 + i) * n_phi;
      multiply_elements(n_phi, &c_re_[c][ring * n_phi], &c_im_[c][ring * n_phi], r.x_re.data() + table_row,
                        r.x_im.data() + table_row, &s.w_re[(c * tile.planes + i) * n_phi],
                        &s.w_im[(c * tile.planes + i) * n_phi]);
    }
  // R of this ring for the tile's (component, plane) rows and y columns; it
  // becomes column `slot` of the group's R.
  const std::size_t y_table = static_cast<std::size_t>(slot) * n_phi * p.ny_pad + tile.y0;
  complex_product(m1, tile.columns, n_phi_, {s.w_re.data(), s.w_im.data(), n_phi_},
                  {r.y_re.data() + y_table, r.y_im.data() + y_table, p.ny_pad},
                  {s.s_re.data(), s.s_im.data(), tile.columns});
  for (int row = 0; row < m1; ++row)
    for (int j = 0; j < tile.rows; ++j) {
      s.r_re[(row * tile.rows + j) * g.rings + slot] = s.s_re[row * tile.columns + j];
      s.r_im[(row * tile.rows + j) * g.rings + slot] = s.s_im[row * tile.columns + j];
    }
}

void focal_sum::sum_tile(const run_state& r, const ring_group& g, int index, scratch& s) const {
  const plan& p = r.p;
  tile_extent tile;
  tile.x0 = index / p.y_blocks * tile_planes, tile.planes = std::min(tile_planes, p.nx - tile.x0);
  tile.y0 = index % p.y_blocks * tile_rows, tile.rows = std::min(tile_rows, p.ny - tile.y0);
  tile.columns = static_cast<int>(padded(tile.rows));
  for (int slot = 0; slot < g.rings; ++slot) add_ring(r, g, tile, slot, s);
  // The group's rings with their z phases, for every (component, plane, y) row.
  const int m2 = 3 * tile.planes * tile.rows;
  const std::size_t z_table = static_cast<std::size_t>(g.first_ring) * p.nz_pad;
  complex_product(m2, p.nz_pad, g.rings, {s.r_re.data(), s.r_im.data(), g.rings},
                  {r.z_re.data() + z_table, r.z_im.data() + z_table, p.nz_pad},
                  {s.e_re.data(), s.e_im.data(), p.nz_pad});
  store_tile(r, g, tile, s);
}

void focal_sum::store_tile(const run_state& r, const ring_group& g, const tile_extent& tile,
                           const scratch& s) const {
  const plan& p = r.p;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < tile.planes; ++i)
      for (int j = 0; j < tile.rows; ++j) {
        const std::size_t row = static_cast<std::size_t>((c * tile.planes + i) * tile.rows + j) * p.nz_pad;
        blitz::Array<cplx, 3>& field = *r.E[c];
        cplx* out = &field(tile.x0 + i, tile.y0 + j, 0);
        const int stride = field.stride(2);
        for (int k = 0; k < p.nz; ++k) {
          const cplx value = r.prefactor * cplx(s.e_re[row + k], s.e_im[row + k]);
          if (g.first)
            out[k * stride] = value;
          else
            out[k * stride] += value;
        }
      }
}

focal_sum::plan focal_sum::make_plan(int nx, int ny, int nz) const {
  plan p;
  p.nx = nx, p.ny = ny, p.nz = nz;
  p.ny_pad = static_cast<int>(padded(ny)), p.nz_pad = static_cast<int>(padded(nz));
  const int x_blocks = (nx + tile_planes - 1) / tile_planes;
  p.y_blocks = (ny + tile_rows - 1) / tile_rows;
  p.tiles = x_blocks * p.y_blocks;
  p.group_rings = rings_per_group(nx, p.ny_pad, n_theta_, n_phi_);
  p.groups = std::max(1, (n_theta_ + p.group_rings - 1) / p.group_rings);
  p.widest_tile = 3 * std::min(tile_planes, nx) * std::min(tile_rows, ny);
  return p;
}

void focal_sum::prepare(const plan& p, scratch& s) const {
  const std::size_t n_phi = static_cast<std::size_t>(n_phi_);
  const std::size_t widest = static_cast<std::size_t>(p.widest_tile);
  s.angle.resize(std::max({n_phi, static_cast<std::size_t>(p.ny_pad), static_cast<std::size_t>(p.nz_pad)}));
  for (std::vector<double>* v : {&s.w_re, &s.w_im}) v->resize(3 * tile_planes * n_phi);
  for (std::vector<double>* v : {&s.s_re, &s.s_im}) v->resize(3 * tile_planes * padded(tile_rows));
  for (std::vector<double>* v : {&s.r_re, &s.r_im}) v->resize(widest * p.group_rings);
  for (std::vector<double>* v : {&s.e_re, &s.e_im}) v->resize(widest * p.nz_pad);
}

// Every tile needs the tables of every ring of the group, so the tables are
// filled first; the implicit barrier of that loop, which waits as
// OMP_WAIT_POLICY says, parts the two loops. Every tile is summed by one
// thread in a fixed order, so the result does not depend on the number of
// threads.
void focal_sum::sum_group(run_state& r, const ring_group& g, scratch& s) const {
  const plan& p = r.p;
#pragma omp for schedule(dynamic, 1)
  for (int slot = 0; slot < g.rings; ++slot) fill_ring_tables(r, g, slot, s.angle);
#pragma omp for schedule(dynamic, 1) nowait
  for (int tile = 0; tile < p.tiles; ++tile) {
    r.progress->reach(step_begun(p, g, tile));
    sum_tile(r, g, tile, s);
  }
}

// The x step whose work begins with this tile of this group. The work of a
// tile is in proportion to the rings of its group, so the work done before it
// is that of the earlier groups on every tile and of this group on the earlier
// tiles; spread over a single pass of the tiles in order, that work reaches
// tile `reached`, whose planes are reported as begun. With one group that is
// the tile itself.
int focal_sum::step_begun(const plan& p, const ring_group& g, int tile) const {
  const long long ring_tiles_done =
      static_cast<long long>(g.first_ring) * p.tiles + static_cast<long long>(g.rings) * tile;
  const long long reached = ring_tiles_done / std::max(1, n_theta_);
  return static_cast<int>(std::min<long long>(p.nx, (reached / p.y_blocks + 1) * tile_planes) - 1);
}

void focal_sum::calculate(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                          const blitz::Array<double, 1>& z, cplx prefactor, blitz::Array<cplx, 3>* (&E)[3],
                          progress_report report) const {
  run_state r;
  r.p = make_plan(x.extent(0), y.extent(0), z.extent(0));
  r.x = &x, r.y = &y, r.z = &z;
  r.prefactor = prefactor;
  for (int c = 0; c < 3; ++c) r.E[c] = E[c];
  const plan& p = r.p;
  step_progress progress(report, p.nx, static_cast<long long>(p.ny) * p.nz);
  r.progress = &progress;
  if (p.nx > 0 && p.ny > 0 && p.nz > 0) {
    const std::size_t group_rings = static_cast<std::size_t>(p.group_rings),
                      n_phi = static_cast<std::size_t>(n_phi_);
    for (work_buffer* b : {&r.x_re, &r.x_im}) b->resize(group_rings * p.nx * n_phi);
    for (work_buffer* b : {&r.y_re, &r.y_im}) b->resize(group_rings * n_phi * p.ny_pad);
    for (work_buffer* b : {&r.z_re, &r.z_im}) b->resize(static_cast<std::size_t>(n_theta_) * p.nz_pad);
#pragma omp parallel
    {
      scratch s;
      prepare(p, s);
      for (int group = 0; group < p.groups; ++group) {
        // The next group overwrites the tables once every tile is done with them.
        if (group > 0) {
#pragma omp barrier
        }
        const int first_ring = group * p.group_rings;
        sum_group(r, {first_ring, std::min(p.group_rings, n_theta_ - first_ring), group == 0}, s);
      }
    }
  }
  progress.finish();
}

}  // namespace vantrel_internal
