// What namespace_test.sh passes to the probes it runs inside a private
// network namespace: the namespace's devices and addresses, in the environment.
#ifndef KESTRUNE_NAMESPACE_SETTING_H
#define KESTRUNE_NAMESPACE_SETTING_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kestrune::test {

// The environment variable `name`; empty, and a failure of the test, when the
// probe was started some other way.
inline std::string NamespaceSetting(const char* name) {
    const char* value = std::getenv(name);
    EXPECT_NE(nullptr, value) << name << " is not set: this probe runs through namespace_test.sh";
    return value != nullptr ? value : "";
}

}  // namespace kestrune::test

#endif  // KESTRUNE_NAMESPACE_SETTING_H
