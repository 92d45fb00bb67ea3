// Names that no earlier run and no program running beside this one uses.
#ifndef KESTRUNE_TEST_FRESH_NAMES_H
#define KESTRUNE_TEST_FRESH_NAMES_H

#include <string>

namespace kestrune::test {

// A GUID text with braces and upper-case digits, of 122 random bits, as an
// adapter name is. Drawn from the system's random numbers (advapi32), not
// through COM: a test program that has no other use for ole32 then loads no
// window system (ole32 brings user32 and its teardown at exit with it).
std::string FreshGuidText();

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_FRESH_NAMES_H
