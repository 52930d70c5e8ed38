// The memory a calculation program will hold at its peak, added up from its
// record(s) before anything is sized, for a run on `threads` threads: what
// every calculator alive at once keeps and the most that one of their
// operations takes beyond that (each calculator's own count), and the
// program's own field arrays.
#pragma once

#include "numerics/memory_count.hpp"
#include "parameters/vantrel_parameters.hpp"

// uniform_focus, phase_step_focus, apodised_focus: one vantrel, a focal and a
// pupil field.
vantrel_internal::memory_count focus_program_bytes(const vantrel_parameters& p, int threads);
// cars_excitation: two vantrel runs on one grid, the pump, Stokes and
// excitation fields and the pupil field (made twice).
vantrel_internal::memory_count cars_program_bytes(const vantrel_parameters& pump, int threads);
// stored_focus_radiation: one dipole_radiation reading its field from array
// files, and the refracted field.
vantrel_internal::memory_count stored_focus_radiation_bytes(const vantrel_parameters& p, int threads);
// focus_radiation_chain: two vantrel and one dipole_radiation alive at once,
// two focal and two pupil fields.
vantrel_internal::memory_count focus_radiation_chain_bytes(const vantrel_parameters& p, int threads);
