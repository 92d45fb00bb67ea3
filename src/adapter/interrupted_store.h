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
// one REG_BINARY value per adapter, named by the adapter name. Every store,
// recovery and reading of the values takes the adapter's store lock, a
// named mutex every process shares; a holder that is killed leaves it
// abandoned, which the next one takes over.
#ifndef KESTRUNE_INTERRUPTED_STORE_H
#define KESTRUNE_INTERRUPTED_STORE_H

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../frame/code_page_text.h"
#include "../frame/registry_key.h"
#include "../frame/unique_any.h"
#include "journal_text.h"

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

// The all-or-none store of `writes` (WriteAllOrNone) that also survives the
// process ending: the lock taken, a pending journal recovered, the replaced
// values journalled and flushed, the writes made and flushed, the journal
// removed. `ipv4Key` is the adapter's IPv4 interface key; every other key
// of `writes` is taken as its IPv6 one.
LONG StoreWhole(const std::string& adapterName, const LeadBytes& lead, const RegistryKey& ipv4Key,
                const std::vector<KeyedWrite>& writes, std::vector<SavedValue>* replaced = nullptr);

}  // namespace kestrune

#endif  // KESTRUNE_INTERRUPTED_STORE_H
