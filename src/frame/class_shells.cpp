// The classes carry no data; they group the exported functions. Their
// special members are defined here so that the library exports them.
#include "Kestrune.h"

CAdapterInfo& CAdapterInfo::operator=(const CAdapterInfo&) { return *this; }

CNetworkFlux& CNetworkFlux::operator=(const CNetworkFlux&) { return *this; }

CDirectoryEx::CDirectoryEx() = default;
CDirectoryEx::CDirectoryEx(const CDirectoryEx&) {}
CDirectoryEx::~CDirectoryEx() = default;
CDirectoryEx& CDirectoryEx::operator=(const CDirectoryEx&) { return *this; }
