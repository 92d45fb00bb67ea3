/*
 * Builds the registry paths that belong to an adapter name and holds real keys under
 * HKEY_LOCAL_MACHINE for the length of a test. The path functions nest: a connection key lies
 * below the adapter key, so removing the adapter key's tree removes both. TestKey opens its key in
 * the constructor, and SetRaw and Get work through that one handle until the destructor closes it
 * and deletes the tree.
 */
#include "support/test_registry.h"

#include "support/fresh_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace kestrune::test {

std::string NewAdapterName() { return FreshGuidText(); }

std::string NetworkAdapterKeyOf(const std::string& adapterName) {
    return "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" + adapterName;
}

std::string ConnectionKeyOf(const std::string& adapterName) {
    return NetworkAdapterKeyOf(adapterName) + "\\Connection";
}

std::string InterfaceKeyOf(const std::string& adapterName) {
    return "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + adapterName;
}

std::string AnsiText(const wchar_t* text) {
    char narrow[256] = {};
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
    return narrow;
}

std::string AnsiRoundTrip(const std::string& text) {
    wchar_t wide[256] = {};
    ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 256);
    return AnsiText(wide);
}

void ExpectDoubleByteCodePageWhereAsked() {
    if (std::getenv("KESTRUNE_DOUBLE_BYTE_RUN") != nullptr)
        EXPECT_EQ(932u, ::GetACP()) << "no code page 932: is ja_JP.UTF-8 generated?";
}

// An empty removedTree means subKey_, which can be read here because it is declared first and so
// is already initialized.
TestKey::TestKey(std::string subKey, std::string removedTree)
    : subKey_(std::move(subKey)), removedTree_(removedTree.empty() ? subKey_ : std::move(removedTree)) {
    const LONG result =
        ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    EXPECT_EQ(ERROR_SUCCESS, result) << "creating HKLM\\" << subKey_;
}

TestKey::~TestKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, removedTree_.c_str());
}

void TestKey::SetRaw(const char* name, DWORD type, const void* data, DWORD bytes) const {
    const LONG result = ::RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data), bytes);
    EXPECT_EQ(ERROR_SUCCESS, result) << "storing " << name;
}

bool TestKey::Get(const char* name, DWORD& type, std::string& bytes) const {
    DWORD size = 0;
    if (::RegQueryValueExA(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    // The first query had no buffer and only asked for the byte count. The second fills a string
    // of that size, so "ab" stored by SetText comes back as three bytes, terminator included.
    bytes.assign(size, '\0');
    return ::RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]), &size) == ERROR_SUCCESS;
}

std::unique_ptr<TestKey> DoubleByteOnlyKey(const std::string& subKey) {
    return ::GetACP() == 932 ? std::make_unique<TestKey>(subKey) : nullptr;
}

}  // namespace kestrune::test
