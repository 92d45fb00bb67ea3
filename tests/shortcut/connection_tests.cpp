// CreateDialUpLink and its walk of the shell namespace. Wine has no Network
// Connections folder, so the desktop folder is replaced (through the seam)
// by a fake whose connections folder holds made-up items; the links are
// saved and loaded back by the real shell link object.
#include <gtest/gtest.h>

#include <cstring>

#include "Kestrune.h"
#include "directory/connection_shortcut.h"
#include "shortcut/fake_shell.h"
#include "shortcut/link_files.h"
#include "support/scratch_tree.h"
#include "support/text.h"

using kestrune::CompleteConnectionLinkPath;
using kestrune::ConcatIDList;
using kestrune::ConvertStrRet;
using kestrune::FindConnectionIDList;
using kestrune::ItemIdListSize;
using namespace kestrune::test;

namespace {

// The pointer borrows the vector's storage, so it holds only while that vector lives and is not
// resized.
LPCITEMIDLIST AsList(const std::vector<BYTE>& bytes) { return reinterpret_cast<LPCITEMIDLIST>(bytes.data()); }

// Builds the expected lists without calling ConcatIDList. The second list keeps its two zero
// bytes, and these end the joined list. The first must hold at least its own terminator, since
// size() - 2 would wrap on anything shorter.
std::vector<BYTE> Join(std::vector<BYTE> first, const std::vector<BYTE>& second) {
    first.resize(first.size() - 2);  // without its terminator
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// ItemIdListSize leaves the terminator out, so the two bytes are added back to compare whole
// lists, ending included. The list must not be null: the size would be 0, but two bytes would
// still be read.
std::vector<BYTE> BytesOf(LPCITEMIDLIST list) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(list);
    return std::vector<BYTE>(bytes, bytes + ItemIdListSize(list) + 2);
}

// A folder with a name of each kind, and one name twice in other cases.
std::vector<FakeItem> Connections() {
    // The order matters, because tests refer to these items by index: 2 is "Wireless", 3 the first
    // "Broadband" whose name can be read, 4 "Dial-up". A new item goes at the end, or those
    // indexes and the expected fetch counts change with it.
    return {
        {"Local Area Connection", NameKind::Failing},
        {"Broadband", NameKind::Unknown},
        {"Wireless", NameKind::Wide},
        {"Broadband", NameKind::Offset},
        {"Dial-up", NameKind::Narrow},
        {"BROADBAND", NameKind::Narrow},
    };
}

}  // namespace

// MAX_PATH is 260 with the terminating null, so 259 characters fit. A path without the extension
// may have 255, since 255 + 4 = 259, while 256 gives 260 and is refused, not cut. Only an ending
// ".lnk" counts, in any case, and it is kept as written.
TEST(ConnectionLinkPath, IsCompletedAndMustFitItsBuffer) {
    const struct {
        std::string given;
        bool fits;
        std::string completed;
    } cases[] = {
        {"C:\\Desktop\\Broadband", true, "C:\\Desktop\\Broadband.lnk"},
        {"C:\\Desktop\\Broadband.LNK", true, "C:\\Desktop\\Broadband.LNK"},
        {"C:\\Desktop\\Broadband.lnk.bak", true, "C:\\Desktop\\Broadband.lnk.bak.lnk"},
        {"ab", true, "ab.lnk"},
        {"", true, ".lnk"},
        {std::string(255, 'p'), true, std::string(255, 'p') + ".lnk"},  // 259 with the extension
        {std::string(256, 'p'), false, ""},
        {std::string(255, 'p') + ".lnk", true, std::string(255, 'p') + ".lnk"},
        {std::string(256, 'p') + ".lnk", false, ""},  // would lose its extension to a cut
    };
    for (const auto& c : cases) {
        const auto completed = CompleteConnectionLinkPath(c.given.c_str());
        EXPECT_EQ(c.fits, completed.has_value()) << c.given.size();
        // A refused path holds no value, so the text is compared only when there is one.
        if (completed) {
            EXPECT_EQ(c.completed, *completed);
        }
    }
}

// A null first list and one that is only a terminator both count as empty, so the result is the
// item alone. A first list of two elements shows that the whole list is walked, not just its first
// element.
TEST(ConcatIDList, JoinsTheElementsOfBothListsWithOneTerminator) {
    const std::vector<BYTE> folder = FolderListBytes();
    const std::vector<BYTE> item = ItemListBytes(3, "Broadband");
    const std::vector<BYTE> twoElements = Join(folder, ItemListBytes(9, "x"));
    const std::vector<BYTE> terminatorOnly = {0, 0};
    const struct {
        const std::vector<BYTE>* first;
        std::vector<BYTE> expected;
    } cases[] = {
        {nullptr, item},
        {&terminatorOnly, item},
        {&folder, Join(folder, item)},
        {&twoElements, Join(twoElements, item)},
    };
    for (const auto& c : cases) {
        CountingAllocator allocator;
        LPITEMIDLIST joined = ConcatIDList(&allocator, c.first ? AsList(*c.first) : nullptr, AsList(item));
        ASSERT_NE(nullptr, joined);
        // One allocation for the whole result: the size of both lists is worked out before
        // anything is copied.
        EXPECT_EQ(1, allocator.allocs);
        EXPECT_EQ(c.expected, BytesOf(joined));
        allocator.Free(joined);
    }

    // With its first allocation failing, the join has no memory to write to and gives null, as it
    // does when there is no allocator.
    CountingAllocator failing;
    failing.failAt = 1;
    EXPECT_EQ(nullptr, ConcatIDList(&failing, AsList(folder), AsList(item)));
    EXPECT_EQ(nullptr, ConcatIDList(nullptr, AsList(folder), AsList(item)));
}

TEST(ItemIdListSize, AddsTheElementSizesWithoutTheTerminator) {
    EXPECT_EQ(0u, ItemIdListSize(nullptr));
    const std::vector<BYTE> terminatorOnly = {0, 0};
    EXPECT_EQ(0u, ItemIdListSize(AsList(terminatorOnly)));
    // Join drops the first list's terminator, so just one is left in the vector and the expected
    // size is the vector's less 2.
    const std::vector<BYTE> two = Join(FolderListBytes(), ItemListBytes(1, "abc"));
    EXPECT_EQ(two.size() - 2, ItemIdListSize(AsList(two)));
}

TEST(ConvertStrRet, TakesTheNameOfEachKind) {
    const std::vector<BYTE> item = ItemListBytes(2, "Offset name");
    const std::string longName(300, 'w');  // longer than the 259 characters of the buffer

    // The receiver of a STRRET_WSTR name owns its string and frees it with the task allocator,
    // hence CoTaskMemAlloc and not a pointer into a local string. Copies of the STRRET share that
    // one block, so each is converted only once.
    const auto wide = [](const std::string& text) {
        const std::wstring wideText = kestrune::test::Widen(text);
        auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((wideText.size() + 1) * sizeof(WCHAR)));
        std::memcpy(copy, wideText.c_str(), (wideText.size() + 1) * sizeof(WCHAR));
        STRRET strRet = {};
        strRet.uType = STRRET_WSTR;
        strRet.pOleStr = copy;
        return strRet;
    };
    STRRET offset = {};
    offset.uType = STRRET_OFFSET;
    // The offset counts from the start of the item list, and the name written by ItemListBytes
    // must begin at byte 20. A change of that layout has to change this number too.
    offset.uOffset = 20;
    STRRET narrow = {};
    narrow.uType = STRRET_CSTR;
    std::strcpy(narrow.cStr, "Narrow name");
    STRRET unterminated = {};
    unterminated.uType = STRRET_CSTR;
    // Fills all 260 bytes and leaves no null. The conversion must stop at the array's end and give
    // 259 characters with its own terminator, where the wide name that is too long is refused
    // outright.
    std::memset(unterminated.cStr, 'c', sizeof unterminated.cStr);
    STRRET unknown = {};
    // The kinds the shell defines are 0 to 2, so 3 matches none of them.
    unknown.uType = 3;

    const struct {
        const char* what;
        STRRET strRet;
        bool converted;
        std::string name;
    } cases[] = {
        {"wide", wide("Wide name"), true, "Wide name"},
        {"wide, too long", wide(longName), false, ""},
        {"offset", offset, true, "Offset name"},
        {"narrow", narrow, true, "Narrow name"},
        {"narrow, unterminated", unterminated, true, std::string(259, 'c')},
        {"unknown kind", unknown, false, ""},
    };
    // Taken by value because ConvertStrRet gets a pointer to a STRRET that is not const, and the
    // table is.
    for (auto c : cases) {
        char name[MAX_PATH];
        // A known filling shows whether the buffer was written. That is checked for the unknown
        // kind alone; after a wide name that is too long, nothing is claimed about the contents.
        std::memset(name, '#', sizeof name);
        ASSERT_EQ(c.converted, ConvertStrRet(&c.strRet, AsList(item), name)) << c.what;
        if (c.converted) {
            EXPECT_EQ(c.name, std::string(name)) << c.what;
        } else if (c.strRet.uType == 3) {
            EXPECT_EQ('#', name[0]) << "the buffer is not used";
        }
    }
}

TEST(FindConnectionIDList, FirstItemWithTheNameInAnyCaseWins) {
    const struct {
        const char* name;
        int item;  // -1: none
    } cases[] = {
        {"Broadband", 3},  // not item 1, whose name is of no known kind
        {"broadband", 3}, {"wIRELESS", 2},
        {"Dial-up", 4},   {"Local Area Connection", -1},  // its name cannot be obtained
        {"Broad", -1},    {"", -1},
    };
    for (const auto& c : cases) {
        FakeShell shell(Connections());
        CountingAllocator allocator;
        // The fake hands out its lists from the same allocator that the search is given, so the
        // counts below cover both sides.
        shell.allocator = &allocator;
        LPITEMIDLIST found = FindConnectionIDList(c.name, &allocator);
        // A match at item 3 means four items fetched, 0 to 3. Without a match all six are fetched.
        // For "Broadband" the allocations are then 1 + 4 + 1 = 6, for "Cable"-like misses 1 + 6 =
        // 7. The wide name passed at item 2 is not among them.
        const std::size_t fetched = c.item < 0 ? shell.itemList.size() : static_cast<std::size_t>(c.item) + 1;
        EXPECT_EQ(fetched, shell.items.next) << c.name << ": the walk stops at the first match";
        // The folder's list and the fetched items' lists, and the joined one.
        EXPECT_EQ(static_cast<int>(1 + fetched) + (c.item < 0 ? 0 : 1), allocator.allocs) << c.name;
        if (c.item < 0) {
            EXPECT_EQ(nullptr, found) << c.name;
            EXPECT_TRUE(allocator.live.empty()) << c.name;
        } else {
            ASSERT_NE(nullptr, found) << c.name;
            // The name comes from the fake's item and not from the case, because a search for
            // "broadband" returns the list of the item spelled "Broadband".
            EXPECT_EQ(Join(FolderListBytes(), ItemListBytes(c.item, shell.itemList[c.item].name)), BytesOf(found));
            // What is left is the joined list, the caller's.
            EXPECT_EQ(std::set<void*>{found}, allocator.live) << c.name;
            allocator.Free(found);
        }
        EXPECT_EQ(0, allocator.foreignFrees) << c.name;
        EXPECT_EQ(0u, shell.HeldReferences()) << c.name;
    }
}

// Pins the exact calls and their order. Items are fetched one at a time and each is named before
// the next is fetched, so the calls end with the name of item 1, the match, and no further Next
// follows.
TEST(FindConnectionIDList, AsksTheShellAsItShould) {
    FakeShell shell({{"Dial-up", NameKind::Narrow}, {"Broadband", NameKind::Narrow}});
    CountingAllocator allocator;
    allocator.Free(FindConnectionIDList("broadband", &allocator));
    EXPECT_EQ((std::vector<std::string>{"SHGetDesktopFolder", "ParseDisplayName desktop connections", "BindToObject",
                                        "EnumObjects 96", "Next 1", "GetDisplayNameOf 0 0", "Next 1",
                                        "GetDisplayNameOf 1 0"}),
              shell.calls);
}

// Each failing step comes with a different set of lists and references already taken, so each one
// exercises a different part of the cleanup. The result is null in every case, and nothing may
// stay held.
TEST(FindConnectionIDList, GivesNoneAndReleasesEverythingWhenAStepFails) {
    for (FailingStep step : {FailingStep::DesktopFolder, FailingStep::Parse, FailingStep::ParseGivesNoList,
                             FailingStep::Bind, FailingStep::Enumerate, FailingStep::Next, FailingStep::NextWithItem}) {
        FakeShell shell(Connections(), step);
        CountingAllocator allocator;
        shell.allocator = &allocator;
        EXPECT_EQ(nullptr, FindConnectionIDList("Broadband", &allocator)) << static_cast<int>(step);
        EXPECT_EQ(0u, shell.HeldReferences()) << static_cast<int>(step);
        EXPECT_TRUE(allocator.live.empty()) << static_cast<int>(step);
        EXPECT_EQ(0, allocator.foreignFrees) << static_cast<int>(step);
    }
    // Nothing to enumerate, no allocator, or a joined list that cannot be made.
    {
        FakeShell empty({});
        CountingAllocator allocator;
        empty.allocator = &allocator;
        EXPECT_EQ(nullptr, FindConnectionIDList("Broadband", &allocator));
        // The one allocation is the connections folder's own list, which has to be freed even
        // though no item was seen.
        EXPECT_EQ(1, allocator.allocs);
        EXPECT_TRUE(allocator.live.empty());
        EXPECT_EQ(0u, empty.HeldReferences());
    }
    {
        FakeShell shell(Connections());
        EXPECT_EQ(nullptr, FindConnectionIDList("Broadband", nullptr));
        // A missing allocator is noticed before the desktop folder is asked for, so there is
        // nothing to undo.
        EXPECT_TRUE(shell.calls.empty());
    }
    {
        FakeShell shell({{"Broadband", NameKind::Offset}});
        CountingAllocator allocator;
        shell.allocator = &allocator;
        allocator.failAt = 3;  // after the folder's list and the item's list: the join
        EXPECT_EQ(nullptr, FindConnectionIDList("Broadband", &allocator));
        EXPECT_EQ(3, allocator.allocs);
        EXPECT_TRUE(allocator.live.empty());
        EXPECT_EQ(0u, shell.HeldReferences());
    }
}

TEST(CreateDialUpLink, SavesALinkCarryingTheJoinedList) {
    TaskAllocatorSpy& spy = TaskAllocatorSpy::Instance();
    ASSERT_TRUE(spy.registered());
    ScratchTree scratch;
    FakeShell shell(Connections());
    const std::string linkPath = scratch.directory() + "Broadband";
    int result = 0;
    std::set<void*> live;
    // A fresh thread without COM, so the call has to set it up itself before it can use the shell
    // link object.
    RunOnFreshThread(ComState::None, [&] {
        // The shell keeps a few blocks of its own from its first use in the
        // program, so the blocks are counted on a second call.
        CreateDialUpLink("broadband", linkPath.c_str());
        spy.Arm();
        result = CreateDialUpLink("broadband", linkPath.c_str());
        live = spy.Disarm();
    });
    EXPECT_EQ(1, result);
    // Both calls write to the same path, so one file is left, and its name has gained the
    // extension that linkPath lacks.
    EXPECT_EQ(std::vector<std::string>{"Broadband.lnk"}, scratch.Files());
    const LoadedLink link = LoadLink(linkPath + ".lnk");
    ASSERT_TRUE(link.loaded);
    // Read back from the saved file, so this checks what was stored and not just what was passed
    // to the link object.
    EXPECT_EQ(Join(FolderListBytes(), ItemListBytes(3, "Broadband")), link.idList);

    // Every list and name string handed out, and the joined list, freed:
    // nothing allocated from the task allocator during the call is left.
    EXPECT_FALSE(shell.names.empty());
    EXPECT_TRUE(live.empty()) << live.size() << " blocks left";
    EXPECT_EQ(0u, shell.HeldReferences());
}

// The first two cases find no connection. The third finds one and fails only at the save, so it
// covers the cleanup after a successful search.
TEST(CreateDialUpLink, GivesZeroAndSavesNothingWithoutAMatchOrASave) {
    ScratchTree scratch;
    const struct {
        const char* what;
        std::vector<FakeItem> items;
        const char* name;
        std::string link;
    } cases[] = {
        {"no such name", Connections(), "Cable", scratch.directory() + "Cable"},
        {"empty folder", {}, "Broadband", scratch.directory() + "Broadband"},
        {"missing directory", Connections(), "Broadband", scratch.directory() + "missing\\Broadband"},
    };
    for (const auto& c : cases) {
        FakeShell shell(c.items);
        EXPECT_EQ(0, CreateDialUpLink(c.name, c.link.c_str())) << c.what;
        EXPECT_EQ(0u, shell.HeldReferences()) << c.what;
    }
    EXPECT_TRUE(scratch.Files().empty());
}

TEST(CreateDialUpLink, RefusesMissingTextsAndPathsThatDoNotFit) {
    ScratchTree scratch;
    FakeShell shell(Connections());
    // The characters left for the file name. With a directory of 20 characters room is 239: room -
    // 3 gives 20 + 236 + 4 = 260, one too many, and room - 4 gives 259, which fits. The directory
    // must leave at least four characters, or the subtraction wraps.
    const std::size_t room = MAX_PATH - 1 - scratch.directory().size();
    const std::string tooLong = scratch.directory() + std::string(room - 3, 'b');  // 260 with ".lnk"
    const std::string tooLongWithExtension = scratch.directory() + std::string(room - 3, 'b') + ".lnk";
    EXPECT_EQ(0, CreateDialUpLink(nullptr, (scratch.directory() + "Broadband").c_str()));
    EXPECT_EQ(0, CreateDialUpLink("Broadband", nullptr));
    EXPECT_EQ(0, CreateDialUpLink(nullptr, nullptr));
    EXPECT_EQ(0, CreateDialUpLink("Broadband", tooLong.c_str()));
    EXPECT_EQ(0, CreateDialUpLink("Broadband", tooLongWithExtension.c_str()));
    // Checked before the successful call below, which does ask the shell; the order of the two
    // must stay.
    EXPECT_TRUE(shell.calls.empty()) << "the shell was not asked";
    EXPECT_TRUE(scratch.Files().empty());

    // The longest path that fits is saved.
    const std::string longest = scratch.directory() + std::string(room - 4, 'b');
    EXPECT_EQ(1, CreateDialUpLink("Broadband", longest.c_str()));
    EXPECT_EQ(std::vector<std::string>{std::string(room - 4, 'b') + ".lnk"}, scratch.Files());
}

// COM is set up per thread, so each starting state gets its own thread and the test's thread stays
// out of it. Two calls in a row show that the first leaves the second able to work, and the state
// is read on the same thread before it ends.
TEST(CreateDialUpLink, LeavesTheThreadsComStateAsItFoundIt) {
    for (ComState initial : {ComState::None, ComState::Apartment, ComState::Multithreaded}) {
        // A new directory for each state, so the files listed at the end come from this round
        // alone.
        ScratchTree scratch;
        FakeShell shell(Connections());
        int first = 0, second = 0;
        ComState after = ComState::None;
        RunOnFreshThread(initial, [&] {
            first = CreateDialUpLink("Broadband", (scratch.directory() + "One").c_str());
            second = CreateDialUpLink("Dial-up", (scratch.directory() + "Two.LNK").c_str());
            after = ComStateOfThisThread();
        });
        EXPECT_EQ(1, first) << ComStateName(initial);
        EXPECT_EQ(1, second) << ComStateName(initial);
        EXPECT_EQ(initial, after) << ComStateName(initial);
        EXPECT_EQ((std::vector<std::string>{"One.lnk", "Two.LNK"}), scratch.Files()) << ComStateName(initial);
    }
}
