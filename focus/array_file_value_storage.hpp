// Where the reader puts the values it reads: storage made as the array
// library releases it (new[] of the element type), sized for all values at
// once, or grown as the values are found, and then given to the array.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <memory>

class value_storage {
 public:
  enum class sizing { all_values_at_once, as_values_are_found };

  // Storage for `count` values, made by make_room.
  value_storage(long long count, sizing how) : count_(count), how_(how) {}

  // Room for the values with index below n: for all values at once, or, as
  // they are found, at least twice the room before, up to the count. Values
  // already stored are kept. Throws std::bad_alloc.
  void make_room(long long n);
  std::complex<double>* data() const { return values_.get(); }

  // Makes `a` an array of the given extents (row-major, base 0) that owns
  // the storage, which must hold all values. Throws std::bad_alloc.
  template <int N>
  void give_to(blitz::Array<std::complex<double>, N>& a, const blitz::TinyVector<int, N>& extents) {
    if (count_ == 0) {
      a.reference(blitz::Array<std::complex<double>, N>(extents));
      return;
    }
    a.reference(blitz::Array<std::complex<double>, N>(values_.get(), extents, blitz::deleteDataWhenDone));
    values_.release();
  }

 private:
  long long count_;
  sizing how_;
  long long room_ = 0;
  std::unique_ptr<std::complex<double>[]> values_;
};
