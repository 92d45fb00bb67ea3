#include "interrupted_store.h"

#include <cstring>

#include "journal_text.h"
#include "store_marks.h"
#include "tcpip_text.h"

namespace kestrune {

const char kJournalKey[] = "SOFTWARE\\Kestrune\\Interrupted stores";

namespace {

std::wstring LockName(const std::string& adapterName) {
    std::uint64_t hash = AdapterStoreKey(adapterName);
    wchar_t digits[17] = {};
    for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = L"0123456789ABCDEF"[hash & 0xF];
    return std::wstring(L"Global\\Kestrune.ConfigurationStore.") + digits;
}

// The journal key, in the one view both architectures share.
LONG OpenJournalKey(UniqueHkey& key, bool create, bool write = true) {
    HKEY opened = nullptr;
    const REGSAM access = KEY_READ | (write ? KEY_WRITE : 0) | KEY_WOW64_64KEY;
    const LONG result =
        create ? ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, nullptr, 0, access, nullptr, &opened, nullptr)
               : ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, access, &opened);
    if (result == ERROR_SUCCESS) key.reset(opened);
    return result;
}

// The pending journal of the adapter: ERROR_FILE_NOT_FOUND when there is none.
LONG ReadJournal(const UniqueHkey& key, const std::string& adapterName, std::vector<std::uint8_t>& bytes) {
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(bytes.size());
        const LONG result = ::RegQueryValueExA(key.get(), adapterName.c_str(), nullptr, &type,
                                               bytes.empty() ? nullptr : bytes.data(), &size);
        if (result == ERROR_SUCCESS && !bytes.empty() && size <= bytes.size()) {
            bytes.resize(size);
            return type == REG_BINARY ? ERROR_SUCCESS : ERROR_INVALID_DATA;
        }
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
        if (size > kMaxJournalBytes) return ERROR_INVALID_DATA;
        bytes.assign(size == 0 ? 1 : size, 0);
    }
}

bool JournalPending(const std::string& adapterName) {
    UniqueHkey journal;
    std::vector<std::uint8_t> bytes;
    return OpenJournalKey(journal, false, false) == ERROR_SUCCESS &&
           ReadJournal(journal, adapterName, bytes) != ERROR_FILE_NOT_FOUND;
}

LONG RemoveJournal(const UniqueHkey& key, const std::string& adapterName) {
    const JournalRemoval removal(StoreMarks::Shared());
    if (removal.Result() != ERROR_SUCCESS) return static_cast<LONG>(removal.Result());
    const LONG result = ::RegDeleteValueA(key.get(), adapterName.c_str());
    ::RegFlushKey(key.get());
    return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

}  // namespace

std::optional<std::string> Ipv6InterfaceKeyPath(const std::string& adapterName, const LeadBytes& lead) {
    if (!InterfaceKeyPath(adapterName, lead)) return std::nullopt;
    return "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters\\Interfaces\\" + adapterName;
}

AdapterStoreLock::~AdapterStoreLock() {
    if (held_) ::ReleaseMutex(mutex_.get());
}

DWORD AdapterStoreLock::Acquire(const std::string& adapterName) {
    const std::wstring name = LockName(adapterName);
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    // Made by another account: open it with the rights a holder needs.
    if (mutex == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED)
        mutex = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    if (mutex == nullptr) return ::GetLastError();
    mutex_.reset(mutex);
    // Stores take milliseconds; a holder that keeps the lock this long hangs.
    const DWORD waited = ::WaitForSingleObject(mutex, 30000);
    if (waited == WAIT_TIMEOUT) return ERROR_TIMEOUT;
    // WAIT_ABANDONED: the holder ended in the middle; its journal says what to undo.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return ::GetLastError();
    held_ = true;
    return ERROR_SUCCESS;
}

namespace {

// The values of the journal `bytes` put back, the journal removed.
LONG PutJournalBack(UniqueHkey& journal, const std::string& adapterName, const LeadBytes& lead, LONG read,
                    const std::vector<std::uint8_t>& bytes) {
    if (const LONG opened = OpenJournalKey(journal, false); opened != ERROR_SUCCESS) return opened;
    const auto entries = read == ERROR_SUCCESS ? DecodeJournal(bytes) : std::nullopt;
    // What no store of the library wrote is nothing to put back.
    if (!entries) return RemoveJournal(journal, adapterName);

    const auto ipv4Path = InterfaceKeyPath(adapterName, lead);
    const auto ipv6Path = Ipv6InterfaceKeyPath(adapterName, lead);
    if (!ipv4Path || !ipv6Path) return ERROR_INVALID_PARAMETER;
    RegistryKey ipv4, ipv6;
    for (const JournalEntry& entry : *entries) {
        RegistryKey& key = entry.family == 4 ? ipv4 : ipv6;
        if (key.get() == nullptr) {
            const LONG opened = key.Open(HKEY_LOCAL_MACHINE, (entry.family == 4 ? ipv4Path : ipv6Path)->c_str());
            // A key that is gone has nothing left to mix.
            if (opened == ERROR_FILE_NOT_FOUND) continue;
            if (opened != ERROR_SUCCESS) return opened;
        }
        SavedValue value;
        value.exists = entry.exists;
        value.type = entry.type;
        value.bytes.assign(entry.bytes.begin(), entry.bytes.end());
        if (const LONG put = key.RestoreValue(entry.name.c_str(), value); put != ERROR_SUCCESS) return put;
    }
    for (const RegistryKey* key : {&ipv4, &ipv6})
        if (key->get() != nullptr) ::RegFlushKey(key->get());
    return RemoveJournal(journal, adapterName);
}

// The shared marks for a holder of the adapter's store lock who is about
// to write: the adapter's slot (null when the table has no room; its
// readers then take the lock). No section, no write: the readers of other
// processes would not see it coming.
LONG SlotToWrite(const std::string& adapterName, StoreMarkSlot*& slot) {
    DWORD error = ERROR_SUCCESS;
    StoreMarks* const marks = StoreMarks::Shared(&error);
    if (marks == nullptr) return static_cast<LONG>(error);
    slot = marks->Claim(AdapterStoreKey(adapterName));
    return ERROR_SUCCESS;
}

}  // namespace

LONG RecoverInterruptedStore(const std::string& adapterName, const LeadBytes& lead) {
    // Looked for with read access, so that a reader who may not write
    // finds nothing in the way when nothing is pending.
    UniqueHkey journal;
    std::vector<std::uint8_t> bytes;
    LONG read = OpenJournalKey(journal, false, false);
    if (read == ERROR_SUCCESS) read = ReadJournal(journal, adapterName, bytes);
    StoreMarkSlot* slot = nullptr;
    if (read == ERROR_FILE_NOT_FOUND) {
        // Nothing to put back; a mark still up is one of a store that
        // ended after its journal went, or of the scan for left journals.
        if (StoreMarks* const marks = StoreMarks::Shared(); marks != nullptr) {
            slot = marks->Find(AdapterStoreKey(adapterName));
            if (StoreMarkedBusy(slot)) MarkStoreFinished(slot);
        }
        return ERROR_SUCCESS;
    }
    if (read != ERROR_SUCCESS && read != ERROR_INVALID_DATA) return read;
    if (const LONG result = SlotToWrite(adapterName, slot); result != ERROR_SUCCESS) return result;
    // Readers without the lock stay away while the values go back; should
    // that fail, the mark stays up for the next holder.
    MarkStoreBegun(slot);
    const LONG result = PutJournalBack(journal, adapterName, lead, read, bytes);
    if (result == ERROR_SUCCESS) MarkStoreFinished(slot);
    return result;
}

LONG PrepareReading(AdapterStoreLock& lock, const std::string& adapterName, const LeadBytes& lead) {
    const DWORD locked = lock.Acquire(adapterName);
    if (locked == ERROR_ACCESS_DENIED) return JournalPending(adapterName) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    if (locked != ERROR_SUCCESS) return static_cast<LONG>(locked);
    return RecoverInterruptedStore(adapterName, lead);
}

bool BeginLockFreeRead(const std::string& adapterName, ReadStamp& stamp) {
    StoreMarks* const marks = StoreMarks::Shared();
    return marks != nullptr && marks->BeginRead(AdapterStoreKey(adapterName), stamp);
}

bool EndLockFreeRead(const std::string& adapterName, const ReadStamp& stamp) {
    // Only called after BeginLockFreeRead found the section.
    return StoreMarks::Shared()->EndRead(AdapterStoreKey(adapterName), stamp);
}

LONG StoreOneValue(const std::string& adapterName, const LeadBytes& lead, const std::function<LONG()>& write) {
    AdapterStoreLock lock;
    if (const DWORD result = lock.Acquire(adapterName); result != ERROR_SUCCESS) return static_cast<LONG>(result);
    if (const LONG result = RecoverInterruptedStore(adapterName, lead); result != ERROR_SUCCESS) return result;
    StoreMarkSlot* slot = nullptr;
    if (const LONG result = SlotToWrite(adapterName, slot); result != ERROR_SUCCESS) return result;
    MarkStoreBegun(slot);
    const LONG result = write();
    MarkStoreFinished(slot);
    return result;
}

LONG StoreWhole(const std::string& adapterName, const LeadBytes& lead, const RegistryKey& ipv4Key,
                const std::vector<KeyedWrite>& writes, std::vector<SavedValue>* replaced) {
    AdapterStoreLock lock;
    if (const DWORD result = lock.Acquire(adapterName); result != ERROR_SUCCESS) return static_cast<LONG>(result);
    if (const LONG result = RecoverInterruptedStore(adapterName, lead); result != ERROR_SUCCESS) return result;
    StoreMarkSlot* slot = nullptr;
    if (const LONG result = SlotToWrite(adapterName, slot); result != ERROR_SUCCESS) return result;

    // The values about to be replaced, journalled and flushed before the
    // first of them changes.
    std::vector<JournalEntry> entries;
    for (const KeyedWrite& write : writes) {
        JournalEntry entry;
        entry.family = write.key == &ipv4Key ? 4 : 6;
        entry.name = write.write.name;
        SavedValue value;
        if (const LONG result = write.key->SaveValue(write.write.name, value); result != ERROR_SUCCESS) return result;
        entry.exists = value.exists;
        entry.type = value.type;
        entry.bytes.assign(value.bytes.begin(), value.bytes.end());
        entries.push_back(std::move(entry));
    }
    const std::vector<std::uint8_t> bytes = EncodeJournal(entries);
    UniqueHkey journal;
    if (const LONG result = OpenJournalKey(journal, true); result != ERROR_SUCCESS) return result;
    // From here until the journal is gone, readers without the lock stay
    // away; a store killed in between leaves the mark up.
    MarkStoreBegun(slot);
    if (const LONG result = ::RegSetValueExA(journal.get(), adapterName.c_str(), 0, REG_BINARY, bytes.data(),
                                             static_cast<DWORD>(bytes.size()));
        result != ERROR_SUCCESS) {
        MarkStoreFinished(slot);
        return result;
    }
    ::RegFlushKey(journal.get());

    const LONG result = WriteAllOrNone(writes, replaced);
    if (result != ERROR_SUCCESS) {
        // The store undid its writes; should a value of that undo have
        // failed too, the journal puts it back now, or stays for the next
        // call.
        RecoverInterruptedStore(adapterName, lead);
        return result;
    }
    // The new values (or the old ones put back) are on disk before the
    // journal that could undo them goes.
    ::RegFlushKey(ipv4Key.get());
    for (const KeyedWrite& write : writes)
        if (write.key != &ipv4Key) {
            ::RegFlushKey(write.key->get());
            break;
        }
    // A journal that stays puts these values back at the next call: until
    // then, readers take the lock.
    if (RemoveJournal(journal, adapterName) == ERROR_SUCCESS) MarkStoreFinished(slot);
    return result;
}

}  // namespace kestrune
