// KestruneGetVersion: the version this DLL was built as (the header's
// numbers, which the build also writes into the version resource) and the
// commit of its sources.
#include "KestruneApi.h"

#include "c_interface.h"
#include "kestrune_commit.h"

#define KESTRUNE_WIDE_TEXT(text) L"" text

extern "C" DWORD WINAPI KestruneGetVersion(KESTRUNE_VERSION *pVersion) {
    KESTRUNE_VERSION version = {};
    version.cbSize = sizeof version;
    version.dwMajor = KESTRUNE_VERSION_MAJOR;
    version.dwMinor = KESTRUNE_VERSION_MINOR;
    version.dwPatch = KESTRUNE_VERSION_PATCH;
    version.pszVersion = KESTRUNE_WIDE_TEXT(KESTRUNE_VERSION_TEXT);
    version.pszCommit = KESTRUNE_WIDE_TEXT(KESTRUNE_COMMIT);
    return kestrune::capi::CopyToCaller(version, pVersion, KESTRUNE_VERSION_V1_SIZE);
}
