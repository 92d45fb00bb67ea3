// Registry keys that a test creates under HKEY_LOCAL_MACHINE, with values of
// exact types and byte counts, and removes again with everything below them.
#ifndef KESTRUNE_TEST_REGISTRY_H
#define KESTRUNE_TEST_REGISTRY_H

#include <windows.h>

#include <string>

namespace kestrune::test {

// A fresh adapter name: a GUID text with braces, unique to this call.
std::string NewAdapterName();

// Sub keys of an adapter's key in the network-adapter class and of its
// network-connection key below it.
std::string NetworkAdapterKeyOf(const std::string& adapterName);
std::string ConnectionKeyOf(const std::string& adapterName);
// Sub key of an adapter's stored TCP/IP settings.
std::string InterfaceKeyOf(const std::string& adapterName);

class TestKey {
public:
    // Creates `subKey`; on destruction removes `removedTree` (by default
    // `subKey` itself) with everything below it.
    explicit TestKey(std::string subKey, std::string removedTree = {});
    ~TestKey();
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // Stores exactly `bytes` bytes of `data` under `type`.
    void SetRaw(const char* name, DWORD type, const void* data, DWORD bytes) const;
    void SetDword(const char* name, DWORD value) const { SetRaw(name, REG_DWORD, &value, sizeof value); }
    // REG_SZ with its terminator.
    void SetText(const char* name, const std::string& text) const {
        SetRaw(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    }
    // REG_MULTI_SZ of exactly the bytes given.
    void SetMultiString(const char* name, const std::string& bytes) const {
        SetRaw(name, REG_MULTI_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    // Raw value as stored: type and bytes; false when the value is missing.
    bool Get(const char* name, DWORD& type, std::string& bytes) const;

    HKEY handle() const { return key_; }
    const std::string& path() const { return subKey_; }

private:
    std::string subKey_;
    std::string removedTree_;
    HKEY key_ = nullptr;
};

// An adapter's network-connection key; the adapter's key goes with it.
struct TestConnectionKey : TestKey {
    explicit TestConnectionKey(const std::string& adapterName)
        : TestKey(ConnectionKeyOf(adapterName), NetworkAdapterKeyOf(adapterName)) {}
};

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_REGISTRY_H
