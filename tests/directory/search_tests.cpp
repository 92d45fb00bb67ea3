// SearchFile on real trees under Wine; results are compared as exact lists
// in listing order.
#include <gtest/gtest.h>

#include "Kestrune.h"
#include "support/scoped_system_calls.h"
#include "support/scratch_tree.h"
#include "support/walk_seam.h"

using kestrune::test::WalkSeam;
using kestrune::test::ScopedSystemCalls;
using kestrune::test::ScratchTree;
using Strings = std::vector<std::string>;

namespace {

// D:  .cache\c.txt  a.txt  b.log  h.txt (hidden)  noext  r.txt (read-only)
//     s.txt (system)  Sub\{c.txt d.log Deep\e.txt}  x.txt
// E:  b.log  Sub\c.txt
class SearchFileTest : public testing::Test {
protected:
    SearchFileTest() {
        tree.Make({"D\\", "D\\.cache\\", "D\\.cache\\c.txt", "D\\a.txt", "D\\b.log", "D\\noext", "D\\Sub\\",
                   "D\\Sub\\c.txt", "D\\Sub\\d.log", "D\\Sub\\Deep\\", "D\\Sub\\Deep\\e.txt", "D\\x.txt"});
        tree.Make({"D\\h.txt"}, FILE_ATTRIBUTE_HIDDEN);
        tree.Make({"D\\r.txt"}, FILE_ATTRIBUTE_READONLY);
        tree.Make({"D\\s.txt"}, FILE_ATTRIBUTE_SYSTEM);
        tree.Make({"E\\", "E\\b.log", "E\\Sub\\", "E\\Sub\\c.txt"});
    }

    ScratchTree tree;
};

}  // namespace

TEST_F(SearchFileTest, CollectsMatchingFilesDepthFirstInListingOrder) {
    struct Case {
        const char* directory;
        bool recurse;
        const char* pattern;
        Strings found;  // relative to the scratch tree
    };
    const Case cases[] = {
        {"D", true, "*",
         tree.Paths({"D\\.cache\\c.txt", "D\\a.txt", "D\\b.log", "D\\h.txt", "D\\noext", "D\\r.txt", "D\\s.txt",
                     "D\\Sub\\c.txt", "D\\Sub\\d.log", "D\\Sub\\Deep\\e.txt", "D\\x.txt"})},
        {"D", false, "*.*",
         tree.Paths({"D\\a.txt", "D\\b.log", "D\\h.txt", "D\\noext", "D\\r.txt", "D\\s.txt", "D\\x.txt"})},
        // Matches in D: only they are listed, and Sub's name does not match.
        {"D", true, "*.txt", tree.Paths({"D\\a.txt", "D\\h.txt", "D\\r.txt", "D\\s.txt", "D\\x.txt"})},
        {"D", true, "?.log", tree.Paths({"D\\b.log"})},
        // No match in a level: all of it is listed, its files are not taken.
        {"D", true, "e.txt", tree.Paths({"D\\Sub\\Deep\\e.txt"})},
        {"D", false, "e.txt", {}},
        {"E", true, "*.txt", tree.Paths({"E\\Sub\\c.txt"})},
        {"E", false, "*.txt", {}},
        {"D\\Sub", true, "*.txt", tree.Paths({"D\\Sub\\c.txt"})},
        // A directory part in the pattern: results name the files it lists.
        {"D", false, "Sub\\*.log", tree.Paths({"D\\Sub\\d.log"})},
        // ... and every level below is listed with it: Deep\Sub\* matches nothing.
        {"D", true, "Sub\\*", tree.Paths({"D\\Sub\\c.txt", "D\\Sub\\d.log"})},
        {"Missing", true, "*", {}},
    };
    for (const Case& c : cases) {
        for (const char* suffix : {"", "\\"}) {
            Strings found = {"earlier"};
            CDirectoryEx::SearchFile(tree / c.directory + suffix, c.recurse, c.pattern, found);
            Strings expected = {"earlier"};
            expected.insert(expected.end(), c.found.begin(), c.found.end());
            EXPECT_EQ(expected, found) << c.directory << suffix << " " << c.pattern << " recurse=" << c.recurse;
        }
    }
}

TEST_F(SearchFileTest, EachCallAppendsAgain) {
    Strings found;
    CDirectoryEx::SearchFile(tree / "E", true, "*", found);
    CDirectoryEx::SearchFile(tree / "E", true, "*", found);
    EXPECT_EQ(tree.Paths({"E\\b.log", "E\\Sub\\c.txt", "E\\b.log", "E\\Sub\\c.txt"}), found);
}

TEST_F(SearchFileTest, DoesNotGoIntoJunctionsAndClosesEveryListing) {
    // Sub stands for a junction, which may lead back up the tree.
    ScopedSystemCalls calls;
    WalkSeam::Install(calls, {"Sub"});
    Strings found;
    CDirectoryEx::SearchFile(tree / "D", true, "*", found);
    EXPECT_EQ(tree.Paths({"D\\.cache\\c.txt", "D\\a.txt", "D\\b.log", "D\\h.txt", "D\\noext", "D\\r.txt", "D\\s.txt",
                          "D\\x.txt"}),
              found);
    EXPECT_EQ(2, WalkSeam::Opens());
    EXPECT_EQ(WalkSeam::Opens(), WalkSeam::Closes());

    // Levels where the pattern matches nothing are listed twice.
    WalkSeam::Install(calls);
    found.clear();
    CDirectoryEx::SearchFile(tree / "D", true, "e.txt", found);
    EXPECT_EQ(tree.Paths({"D\\Sub\\Deep\\e.txt"}), found);
    EXPECT_EQ(WalkSeam::Opens(), WalkSeam::Closes());
    EXPECT_GE(WalkSeam::Opens(), 4);
}

TEST_F(SearchFileTest, APatternLeadingOutOfTheDirectoryFindsNothing) {
    ScopedSystemCalls calls;
    WalkSeam::InstallRecorder(calls);
    for (const char* pattern :
         {"..\\*", "..", "../*", "Sub\\..\\..\\*", "\\*", "/*", "C:\\*", "C:*", "\\\\server\\share\\*"}) {
        Strings found = {"earlier"};
        CDirectoryEx::SearchFile(tree / "D", true, pattern, found);
        EXPECT_EQ(Strings{"earlier"}, found) << pattern;
    }
    EXPECT_EQ(Strings{}, ScopedSystemCalls::CallLog());
}
