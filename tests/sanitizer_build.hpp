// Whether the tests are built with the address sanitizer, which reserves
// terabytes of address space, ends a failed allocation itself and holds
// memory of its own: tests of address-space limits, failed allocations or
// exact peaks skip there.
#pragma once

namespace test_support {

constexpr bool built_with_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

}  // namespace test_support
