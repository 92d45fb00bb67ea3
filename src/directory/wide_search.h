// The file search of the C interface and the list it hands out.
#ifndef KESTRUNE_WIDE_SEARCH_H
#define KESTRUNE_WIDE_SEARCH_H

#include <windows.h>

#include <cstddef>
#include <string_view>
#include <vector>

// The snapshot behind HKESTRUNE_FILES: every path, each with its
// terminator, in one block of text, and where each starts. It never changes
// once the search that filled it has returned.
struct KestruneFileList {
    std::vector<wchar_t> text;
    std::vector<std::size_t> starts;

    std::size_t Count() const { return starts.size(); }
    const wchar_t* Path(std::size_t index) const { return text.data() + starts[index]; }
    // Appends the path made of the three parts; false when the list holds
    // as many paths as a DWORD can count.
    bool Add(std::wstring_view directory, std::wstring_view below, std::wstring_view name);
};

namespace kestrune::wide {

// What KestruneSearchFiles does, on texts with a length (see KestruneApi.h).
DWORD SearchFiles(std::wstring_view directory, std::wstring_view pattern, bool recursive, KestruneFileList& files);

}  // namespace kestrune::wide

#endif  // KESTRUNE_WIDE_SEARCH_H
