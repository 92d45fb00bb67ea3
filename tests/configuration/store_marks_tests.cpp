// The shared store marks that let a reader go without the store lock: what
// a store between the start and the end of a reading does to it, a full
// table, and the scan of a section made anew for journals left from before.
// Each case maps a section of its own, so the library's shared one is left
// alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <atomic>
#include <thread>
#include <string>

#include "adapter/interrupted_store.h"
#include "adapter/store_marks.h"
#include "support/test_registry.h"

namespace {

using kestrune::ReadStamp;
using kestrune::StoreMarks;

std::unique_ptr<StoreMarks> FreshSection() {
    static int made = 0;
    const std::wstring name =
        L"Local\\KestruneStoreMarksTest." + std::to_wstring(::GetCurrentProcessId()) + L"." + std::to_wstring(++made);
    std::unique_ptr<StoreMarks> marks = StoreMarks::Open(name.c_str());
    EXPECT_NE(nullptr, marks);
    return marks;
}

// A section whose left journals are already looked for.
std::unique_ptr<StoreMarks> ReadySection() {
    std::unique_ptr<StoreMarks> marks = FreshSection();
    if (marks) marks->Table().ready = 1;
    return marks;
}

// A store of `key` from start to end, as StoreWhole marks it.
void Store(StoreMarks& marks, std::uint64_t key) {
    kestrune::StoreMarkSlot* const slot = marks.Claim(key);
    kestrune::MarkStoreBegun(slot);
    kestrune::MarkStoreFinished(slot);
}

}  // namespace

// Whether a reading without the lock stands, by what came before it and
// what came during it.
TEST(StoreMarks, AReadingStandsOnlyWhenNoStoreOfItsAdapterCameBetween) {
    constexpr std::uint64_t kOurs = 0x1234, kOther = 0x1234 + kestrune::kStoreMarkSlots;  // one probe chain
    struct Case {
        const char* what;
        std::function<void(StoreMarks&)> before, during;
        bool begins, stands;
    };
    const auto nothing = [](StoreMarks&) {};
    const Case cases[] = {
        {"no store ever", nothing, nothing, true, true},
        {"stores finished before", [&](StoreMarks& m) { Store(m, kOurs); }, nothing, true, true},
        {"a store in progress", [&](StoreMarks& m) { kestrune::MarkStoreBegun(m.Claim(kOurs)); }, nothing, false,
         false},
        {"a store finished during", [&](StoreMarks& m) { Store(m, kOurs); }, [&](StoreMarks& m) { Store(m, kOurs); },
         true, false},
        {"a store begun during", [&](StoreMarks& m) { Store(m, kOurs); },
         [&](StoreMarks& m) { kestrune::MarkStoreBegun(m.Claim(kOurs)); }, true, false},
        {"the first store of all during", nothing, [&](StoreMarks& m) { Store(m, kOurs); }, true, false},
        {"the first store begun during", nothing, [&](StoreMarks& m) { kestrune::MarkStoreBegun(m.Claim(kOurs)); },
         true, false},
        {"another adapter's store of the same probe chain during", [&](StoreMarks& m) { Store(m, kOurs); },
         [&](StoreMarks& m) { Store(m, kOther); }, true, true},
        {"another adapter taking the free slot, then ours the next", nothing,
         [&](StoreMarks& m) {
             Store(m, kOther);
             Store(m, kOurs);
         },
         true, false},
        {"the table found full during, no slot of ours", nothing, [](StoreMarks& m) { m.Table().full = 1; }, true,
         false},
        {"the table full before, no slot of ours", [](StoreMarks& m) { m.Table().full = 1; }, nothing, false, false},
        {"the table full before, a slot of ours", [&](StoreMarks& m) {
             Store(m, kOurs);
             m.Table().full = 1;
         },
         nothing, true, true},
        {"the left journals not yet looked for", [](StoreMarks& m) { m.Table().ready = 0; },
         [](StoreMarks&) {}, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const std::unique_ptr<StoreMarks> marks = ReadySection();
        ASSERT_NE(nullptr, marks);
        test.before(*marks);
        ReadStamp stamp;
        ASSERT_EQ(test.begins, marks->BeginRead(kOurs, stamp));
        if (!test.begins) continue;
        test.during(*marks);
        EXPECT_EQ(test.stands, marks->EndRead(kOurs, stamp));
    }
}

// An adapter whose key is 0 has no slot: it always reads under the lock.
// A table without a free slot says so and is marked full.
TEST(StoreMarks, AFullTableAndKeyZeroSendReadersToTheLock) {
    const std::unique_ptr<StoreMarks> marks = ReadySection();
    ASSERT_NE(nullptr, marks);
    ReadStamp stamp;
    EXPECT_FALSE(marks->BeginRead(0, stamp));
    EXPECT_EQ(nullptr, marks->Claim(0));
    for (std::uint64_t key = 1; key <= kestrune::kStoreMarkSlots; ++key) ASSERT_NE(nullptr, marks->Claim(key));
    EXPECT_EQ(0, marks->Table().full);
    EXPECT_EQ(nullptr, marks->Claim(kestrune::kStoreMarkSlots + 1));
    EXPECT_EQ(1, marks->Table().full);
    EXPECT_FALSE(marks->BeginRead(kestrune::kStoreMarkSlots + 1, stamp));
    EXPECT_TRUE(marks->BeginRead(7, stamp));
}

// A section made anew (every process ended, or a reboot) knows nothing of a
// store cut short before: its first reading looks for the journals left in
// the registry and marks each in progress, so that the reading takes the
// lock and puts the values back.
TEST(StoreMarks, ASectionMadeAnewMarksTheJournalsLeftFromBefore) {
    // Named to be listed first: removals of other tests' journals wait only
    // for a scan of the library's own section, and one before it in the
    // listing could shift the listing past it.
    const std::string left = "!" + kestrune::test::NewAdapterName(), clean = kestrune::test::NewAdapterName();
    HKEY journal = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kestrune::kJournalKey, 0, nullptr, 0,
                                               KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &journal, nullptr));
    const BYTE bytes[] = {'K', 'J', '1', 0, 0, 0, 0, 0};
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExA(journal, left.c_str(), 0, REG_BINARY, bytes, sizeof bytes));

    const std::unique_ptr<StoreMarks> marks = FreshSection();
    ASSERT_NE(nullptr, marks);
    EXPECT_EQ(0, marks->Table().ready);
    ReadStamp stamp;
    EXPECT_FALSE(marks->BeginRead(kestrune::AdapterStoreKey(left), stamp));
    EXPECT_EQ(1, marks->Table().ready);
    EXPECT_TRUE(kestrune::StoreMarkedBusy(marks->Find(kestrune::AdapterStoreKey(left))));
    // Names differing in case share a key, as they share a registry value.
    std::string upper = left;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(marks->BeginRead(kestrune::AdapterStoreKey(upper), stamp));
    EXPECT_TRUE(marks->BeginRead(kestrune::AdapterStoreKey(clean), stamp));

    ::RegDeleteValueA(journal, left.c_str());

    // A name beyond ASCII may come back from the listing as other bytes:
    // its slot is not known, so no reader goes without the lock.
    const std::string foreign = "!\xE9" + kestrune::test::NewAdapterName();
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExA(journal, foreign.c_str(), 0, REG_BINARY, bytes, sizeof bytes));
    const std::unique_ptr<StoreMarks> unsure = FreshSection();
    ASSERT_NE(nullptr, unsure);
    EXPECT_FALSE(unsure->BeginRead(kestrune::AdapterStoreKey(clean), stamp));
    EXPECT_EQ(0, unsure->Table().ready);
    ::RegDeleteValueA(journal, foreign.c_str());
    ::RegCloseKey(journal);
}

// Until the left journals are marked, a journal's removal and the scan
// exclude each other (a removal shifts the listing past the next value);
// once they are, a removal waits for nothing.
TEST(StoreMarks, ARemovalOfAJournalWaitsForTheScanOnlyBeforeTheTableIsReady) {
    const std::unique_ptr<StoreMarks> marks = FreshSection();
    ASSERT_NE(nullptr, marks);
    std::atomic<bool> listed{false};
    std::thread scan;
    {
        const kestrune::JournalRemoval removal(marks.get());
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), removal.Result());
        scan = std::thread([&] {
            marks->MarkLeftJournals();
            listed = true;
        });
        ::Sleep(200);
        EXPECT_FALSE(listed) << "listed during a removal";
        EXPECT_EQ(0, marks->Table().ready);
    }
    scan.join();
    EXPECT_EQ(1, marks->Table().ready);

    // Ready: the scan mutex, held elsewhere, holds no removal up.
    const kestrune::UniqueHandle mutex = marks->ScanMutex();
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(mutex.get(), 0));
    std::thread([&] { EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), kestrune::JournalRemoval(marks.get()).Result()); })
        .join();
    ::ReleaseMutex(mutex.get());
}
