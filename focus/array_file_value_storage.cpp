// Storage of the values read, in the form the array library releases.
#include "focus/array_file_value_storage.hpp"

#include <algorithm>
#include <cstddef>

value_storage::value_storage(long long count, sizing how) : count_(count) {
  if (how == sizing::all_values_at_once) make_room(count);
}

void value_storage::make_room(long long n) {
  n = std::min(n, count_);
  if (n <= room_) return;
  const long long room = std::min(count_, std::max(n, 2 * room_));
  // new[] value-initialises every element: the storage is written twice.
  std::unique_ptr<std::complex<double>[]> values(new std::complex<double>[static_cast<std::size_t>(room)]);
  std::copy(values_.get(), values_.get() + room_, values.get());
  values_ = std::move(values);
  room_ = room;
}
