// The members every JSON document of kestrune-info starts with: what it
// is, the version of its layout, and the time it was taken (UTC).
#ifndef KESTRUNE_INFO_JSON_DOCUMENT_H
#define KESTRUNE_INFO_JSON_DOCUMENT_H

#include <windows.h>

#include <string>

#include "json_text.h"

// The layout version of the documents, which docs/kestrune-info.schema.json
// describes: it grows whenever a document's members change (a new kind of
// document leaves it as it is).
constexpr int kJsonFormatVersion = 1;

inline std::string UtcNow() {
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    return json::UtcTime(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
}

inline json::Object JsonDocument(const char* kind) {
    json::Object document;
    document.Add("document", json::Name(kind))
        .Add("formatVersion", std::to_string(kJsonFormatVersion))
        .Add("takenAt", UtcNow());
    return document;
}

#endif  // KESTRUNE_INFO_JSON_DOCUMENT_H
