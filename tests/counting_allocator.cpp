/*
 * Replaces every global operator new and delete so that each block goes through allocate and
 * release, which keep four atomic counters: bytes requested, the resident and mapped bytes that
 * block_count assigns to the block, and the number of blocks of at least huge_page_bytes. Each
 * counter holds a live total and the highest total it has reached. reset_peak_allocations brings
 * each peak down to its live total, so that a test can measure one operation on its own. The
 * test_support functions read the counters as allocation_totals.
 */
#include "counting_allocator.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "numerics/huge_pages.hpp"
#include "numerics/memory_count.hpp"

using namespace vantrel_internal;

namespace {

// Totals in bytes (blocks) as integers, so that additions and subtractions
// from many threads cancel exactly.
struct counter {
  std::atomic<std::int64_t> live{0}, peak{0};

  void add(std::int64_t amount) {
    const std::int64_t now = live.fetch_add(amount, std::memory_order_relaxed) + amount;
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    // On failure, compare_exchange_weak reloads seen, so the loop stops once peak is at least now.
    // For example, with live at 100 and peak at 120, adding 50 gives now 150 and raises the peak
    // to 150.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
};

counter requested, resident, mapped, large_blocks;

void count_block(std::size_t bytes, int sign) {
  const memory_count c = block_count(static_cast<double>(bytes));
  // The sign is +1 on allocation and -1 on release, so the live totals return to their start once
  // every block is freed.
  requested.add(sign * static_cast<std::int64_t>(bytes));
  resident.add(sign * static_cast<std::int64_t>(c.resident));
  mapped.add(sign * static_cast<std::int64_t>(c.mapped));
  if (bytes >= huge_page_bytes) large_blocks.add(sign);
}

// Each block carries its size in front of the caller's storage, in a header
// as large as the block's alignment.
void* allocate(std::size_t bytes, std::size_t alignment, bool may_throw) {
  // The header is at least sizeof(max_align_t), so the caller's pointer keeps the block's
  // alignment and the size slot just before it fits. For example, with alignment 64 the header is
  // 64 bytes and user is base + 64.
  const std::size_t header = alignment < sizeof(std::max_align_t) ? sizeof(std::max_align_t) : alignment;
  for (;;) {
    void* base =
        alignment <= sizeof(std::max_align_t)
            ? std::malloc(header + bytes)
            : std::aligned_alloc(alignment, (header + bytes + alignment - 1) / alignment * alignment);
    if (base != nullptr) {
      char* user = static_cast<char*>(base) + header;
      reinterpret_cast<std::size_t*>(user)[-1] = bytes;
      count_block(bytes, +1);
      return user;
    }
    // As operator new does, each retry calls the installed new handler first. With no handler, the
    // throwing forms raise bad_alloc and the nothrow forms return null.
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      if (may_throw) throw std::bad_alloc();
      return nullptr;
    }
    handler();
  }
}

void release(void* user, std::size_t alignment) {
  if (user == nullptr) return;
  // This must match the header that allocate computed for the same alignment, since the size is
  // read and the base is found through it.
  const std::size_t header = alignment < sizeof(std::max_align_t) ? sizeof(std::max_align_t) : alignment;
  count_block(reinterpret_cast<std::size_t*>(user)[-1], -1);
  std::free(static_cast<char*>(user) - header);
}

constexpr std::size_t plain = alignof(std::max_align_t);

}  // namespace

namespace test_support {

allocation_totals live_allocations() {
  return {static_cast<double>(requested.live.load()), static_cast<double>(resident.live.load()),
          static_cast<double>(mapped.live.load()), static_cast<long>(large_blocks.live.load())};
}

allocation_totals peak_allocations() {
  return {static_cast<double>(requested.peak.load()), static_cast<double>(resident.peak.load()),
          static_cast<double>(mapped.peak.load()), static_cast<long>(large_blocks.peak.load())};
}

void reset_peak_allocations() {
  for (counter* c : {&requested, &resident, &mapped, &large_blocks}) c->peak.store(c->live.load());
}

}  // namespace test_support

void* operator new(std::size_t bytes) { return allocate(bytes, plain, true); }
void* operator new[](std::size_t bytes) { return allocate(bytes, plain, true); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocate(bytes, plain, false);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocate(bytes, plain, false);
}
void* operator new(std::size_t bytes, std::align_val_t a) {
  return allocate(bytes, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t bytes, std::align_val_t a) {
  return allocate(bytes, static_cast<std::size_t>(a), true);
}
void operator delete(void* p) noexcept { release(p, plain); }
void operator delete[](void* p) noexcept { release(p, plain); }
// The size passed in is ignored: the count uses the size stored in the header.
void operator delete(void* p, std::size_t) noexcept { release(p, plain); }
void operator delete[](void* p, std::size_t) noexcept { release(p, plain); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p, plain); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p, plain); }
void operator delete(void* p, std::align_val_t a) noexcept { release(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { release(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
  release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
  release(p, static_cast<std::size_t>(a));
}
