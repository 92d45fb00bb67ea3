// Makes this program's own allocations (operator new, which the library
// linked into it uses for its containers) fail on request: the n-th
// allocation from now on and every one after it throws std::bad_alloc,
// until AllowAllocations. Texts of the standard library that live in its
// runtime DLL allocate there and are not affected.
#ifndef KESTRUNE_TEST_FAILING_ALLOCATION_H
#define KESTRUNE_TEST_FAILING_ALLOCATION_H

namespace kestrune::test {

void FailAllocationsAfter(int allowed);
void AllowAllocations();
// Whether an allocation was refused since FailAllocationsAfter.
bool AllocationWasRefused();

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_FAILING_ALLOCATION_H
