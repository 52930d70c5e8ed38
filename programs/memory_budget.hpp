// The memory a calculation program will hold at its peak, added up from its
// record(s) before anything is sized: the arrays of every calculator alive at
// once, the program's own field arrays, the array files it reads and the work
// buffers of the field sums. Byte counts are doubles: the element count of a
// grid of three int counts can exceed 64 bits.
#pragma once

#include "parameters/vantrel_parameters.hpp"

// What the run-time libraries (C++, OpenMP) and the small inputs (g_of_theta
// table, stream buffers) take beside the arrays, with room for heap slack.
constexpr double runtime_library_bytes = 32.0 * (1 << 20);

// ---- Work buffers of the field sums ---------------------------------------------
// Kept apart so that they follow the kernels when these change.

// The focal sum (numerics/focal_sum): copies of the pupil samples, the
// exponential tables of its rings (at most 64 MB) and every thread's scratch.
double focal_sum_work_bytes(const vantrel_parameters& p);
// The far-field sum (radiation/far_field_sum): the larger of its two roads'
// work storage, the separated sum's tables and scratch or the direct sum's
// copies of the grid (nine Nx x Ny x Nz doubles).
double far_field_work_bytes(const vantrel_parameters& p);

// ---- Calculators --------------------------------------------------------------------

struct calculator_bytes {
  double held;       // arrays held from construction until the calculator is destroyed
  double transient;  // the most held beyond them while one of its operations runs
};

// vantrel: axes, pupil grids and fields, focal field, and while the focus is
// computed the weighted amplitudes and the focal sum's buffers.
calculator_bytes vantrel_bytes(const vantrel_parameters& p);
// dipole_radiation: axes, coordinate and weight volumes, dipole field, far and
// refracted fields, and the far-field sum's buffers. With reads_field_files,
// also the three field arrays read from array files before they are copied in.
calculator_bytes dipole_radiation_bytes(const vantrel_parameters& p, bool reads_field_files);

// ---- Programs ---------------------------------------------------------------------

// uniform_focus, phase_step_focus, apodised_focus: one vantrel, a focal and a pupil field.
double focus_program_bytes(const vantrel_parameters& p);
// cars_excitation: two vantrel runs on one grid, the pump, Stokes and
// excitation fields and the pupil field (made twice).
double cars_program_bytes(const vantrel_parameters& pump);
// stored_focus_radiation: one dipole_radiation reading its field from array
// files, and the refracted field.
double stored_focus_radiation_bytes(const vantrel_parameters& p);
// focus_radiation_chain: two vantrel and one dipole_radiation alive at once,
// two focal and two pupil fields.
double focus_radiation_chain_bytes(const vantrel_parameters& p);
