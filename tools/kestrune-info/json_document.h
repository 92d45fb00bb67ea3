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

// A JSON string of a UTF-8 text, through the one escaper.
inline std::string Utf8Json(const std::string& utf8) {
    std::wstring wide;
    if (!utf8.empty()) {
        const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    }
    return json::Text(wide);
}

inline json::Object JsonDocument(const char* kind) {
    json::Object document;
    document.Add("document", json::Name(kind))
        .Add("formatVersion", std::to_string(kJsonFormatVersion))
        .Add("takenAt", UtcNow());
    return document;
}

#endif  // KESTRUNE_INFO_JSON_DOCUMENT_H
