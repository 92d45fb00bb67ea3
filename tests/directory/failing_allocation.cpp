/*
 * Replaces the global operator new and delete with malloc and free, and puts a countdown in front
 * of malloc that decides which allocations throw.
 */
#include "directory/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

int remaining = -1;  // allocations still allowed; -1: all
bool refused = false;

void* Allocate(std::size_t size) {
    // After FailAllocationsAfter(2), two calls count down 2, 1, 0 and the third throws; 0 stays,
    // so later ones throw too.
    if (remaining == 0) {
        refused = true;
        throw std::bad_alloc();
    }
    if (remaining > 0) --remaining;
    // malloc(0) may return null, which would pass for exhausted memory.
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

}  // namespace

namespace kestrune::test {

void FailAllocationsAfter(int allowed) {
    refused = false;
    remaining = allowed;
}
// Leaves `refused` set, so a test can still ask afterwards.
void AllowAllocations() { remaining = -1; }
bool AllocationWasRefused() { return refused; }

}  // namespace kestrune::test

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
