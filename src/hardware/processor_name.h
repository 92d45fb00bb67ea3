// The processor's name as the system records it.
#ifndef KESTRUNE_PROCESSOR_NAME_H
#define KESTRUNE_PROCESSOR_NAME_H

#include <string>

namespace kestrune {

// Key below HKEY_LOCAL_MACHINE of the first processor.
constexpr const char kProcessorKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// Reads "ProcessorNameString" of the key `subKey` below HKEY_LOCAL_MACHINE:
// 1 when read (a text of up to 255 characters), else 0 with `name` as it was.
int ReadProcessorName(const char* subKey, std::string& name);

}  // namespace kestrune

#endif  // KESTRUNE_PROCESSOR_NAME_H
