// A store of an adapter's TCP/IP values that a process ending at any
// instant leaves whole. Before the first value changes, the values about to
// be replaced (in both interface keys) are written as one journal value of
// the library's own and flushed; the journal goes once every new value is
// written and flushed. The next call of the library that touches the
// adapter's stored values, in this process or another, finds a journal left
// by a store that never finished and puts those values back first, so every
// reader sees the old record or the new one, never a mixture.
//
// The journal: HKLM "SOFTWARE\Kestrune\Interrupted stores", in the 64-bit
// view on 64-bit systems (so both architectures of the library share it),
// one REG_BINARY value per adapter, named by the adapter name. Every store
// and recovery takes the adapter's store lock, a named mutex every process
// shares; a holder that is killed leaves it abandoned, which the next one
// takes over. Every store and recovery also raises the adapter's mark in
// the shared store marks (store_marks.h) before its first write and lowers
// it once its journal is gone; a reader reads without the lock when the
// marks say no store came between the start and the end of its reading,
// else again under the lock, after recovery.
#ifndef KESTRUNE_INTERRUPTED_STORE_H
#define KESTRUNE_INTERRUPTED_STORE_H

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../frame/code_page_text.h"
#include "../frame/registry_key.h"
#include "../frame/unique_any.h"
#include "journal_text.h"
#include "store_marks.h"

namespace kestrune {

// The sub key of the journal, below HKEY_LOCAL_MACHINE.
extern const char kJournalKey[];

// Sub key (below HKEY_LOCAL_MACHINE) of an adapter's IPv6 interface key,
// which holds its IPv6 "NameServer"; none when the name cannot name a key.
std::optional<std::string> Ipv6InterfaceKeyPath(const std::string& adapterName, const LeadBytes& lead);

// Holds an adapter's store lock from Acquire to the end of the scope.
class AdapterStoreLock {
public:
    AdapterStoreLock() = default;
    ~AdapterStoreLock();
    AdapterStoreLock(const AdapterStoreLock&) = delete;
    AdapterStoreLock& operator=(const AdapterStoreLock&) = delete;
    // ERROR_SUCCESS once held (also taken over from a holder that ended);
    // ERROR_TIMEOUT when another holder keeps it for 30 s; else the
    // platform's code.
    DWORD Acquire(const std::string& adapterName);

private:
    UniqueHandle mutex_;
    bool held_ = false;
};

// With the adapter's store lock held: puts back what a store that never
// finished had replaced, then removes its journal. ERROR_SUCCESS also when
// none is pending; else the code of what failed (the journal then stays for
// the next call). `lead`: the lead bytes of the adapter name's code page.
LONG RecoverInterruptedStore(const std::string& adapterName, const LeadBytes& lead);

// For a reader: takes the adapter's store lock into `lock` (held until it
// goes) and recovers, as above, so the values read are one record whole.
// A reader who may not even open the lock (another account made it) reads
// without it, as long as no store of the adapter was cut short; with one
// pending it gets ERROR_ACCESS_DENIED, since it could not put the values
// back either.
LONG PrepareReading(AdapterStoreLock& lock, const std::string& adapterName, const LeadBytes& lead);

// A reading without the lock: false when it must take the lock (no shared
// marks, a store in progress or not known to be over); else, after the
// values are read, EndLockFreeRead says whether they are one record whole.
bool BeginLockFreeRead(const std::string& adapterName, ReadStamp& stamp);
bool EndLockFreeRead(const std::string& adapterName, const ReadStamp& stamp);

// Runs `read` (which returns a code and starts from scratch each time) so
// that the values it reads are one record whole: without the lock when no
// store of the adapter came in between, else again under the lock after
// whatever a store that never finished had replaced is back.
template <class Read>
LONG ReadWhole(const std::string& adapterName, const LeadBytes& lead, Read read) {
    ReadStamp stamp;
    if (BeginLockFreeRead(adapterName, stamp)) {
        const LONG result = static_cast<LONG>(read());
        if (EndLockFreeRead(adapterName, stamp)) return result;
    }
    AdapterStoreLock lock;
    if (const LONG result = PrepareReading(lock, adapterName, lead); result != ERROR_SUCCESS) return result;
    return static_cast<LONG>(read());
}

// A store that `write` makes of one value, whole by itself: under the lock,
// after a store that never finished is put back (or putting it back later
// would undo this one), with the adapter marked.
LONG StoreOneValue(const std::string& adapterName, const LeadBytes& lead, const std::function<LONG()>& write);

// The all-or-none store of `writes` (WriteAllOrNone) that also survives the
// process ending: the lock taken, a pending journal recovered, the replaced
// values journalled and flushed, the writes made and flushed, the journal
// removed. `ipv4Key` is the adapter's IPv4 interface key; every other key
// of `writes` is taken as its IPv6 one. Stores (and recoveries) need the
// shared store marks: without them, the section's code comes back and
// nothing is written.
LONG StoreWhole(const std::string& adapterName, const LeadBytes& lead, const RegistryKey& ipv4Key,
                const std::vector<KeyedWrite>& writes, std::vector<SavedValue>* replaced = nullptr);

}  // namespace kestrune

#endif  // KESTRUNE_INTERRUPTED_STORE_H
