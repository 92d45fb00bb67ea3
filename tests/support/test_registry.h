// Registry keys that a test creates under HKEY_LOCAL_MACHINE, with values of
// exact types and byte counts, and removes again with everything below them.
#ifndef KESTRUNE_TEST_REGISTRY_H
#define KESTRUNE_TEST_REGISTRY_H

#include <windows.h>

#include <memory>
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

// `text` in the system ANSI code page ('?' for what it cannot show): a key
// name that a crafted narrow name reaches only under some code page.
std::string AnsiText(const wchar_t* text);
// `text` (of at most 255 bytes) converted to UTF-16 and back, as a text
// handed on in wide form reads in a log: a lone lead byte becomes a whole character.
std::string AnsiRoundTrip(const std::string& text);

// Fails the test when a run meant for the double-byte code page 932 (its
// environment sets KESTRUNE_DOUBLE_BYTE_RUN) got another one, so that a
// missing locale cannot pass for a successful run.
void ExpectDoubleByteCodePageWhereAsked();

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

// The key `subKey`, created only under code page 932 (null elsewhere): a
// decoy for a name ending in a lone lead byte, which there opens a key of its
// own (Wine reads the byte as U+0000) and in a single-byte code page names a
// key that a caller may mean.
std::unique_ptr<TestKey> DoubleByteOnlyKey(const std::string& subKey);

}  // namespace kestrune::test

#endif  // KESTRUNE_TEST_REGISTRY_H
