// Storage of the values read, in the form the array library releases.
#include "focus/array_file_value_storage.hpp"

#include <algorithm>
#include <cstddef>

void value_storage::make_room(long long n) {
  n = std::min(n, count_);
  if (n <= room_) return;
  const long long room =
      how_ == sizing::all_values_at_once ? count_ : std::min(count_, std::max(n, 2 * room_));
  // new[] sets every element to zero before the reader writes it.
  std::unique_ptr<std::complex<double>[]> values(new std::complex<double>[static_cast<std::size_t>(room)]);
  std::copy(values_.get(), values_.get() + room_, values.get());
  values_ = std::move(values);
  room_ = room;
}
