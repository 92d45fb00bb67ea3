// What kestrune-info's JSON documents share: strings escaped, and the
// document's "takenAt" time (UTC, ISO 8601 with milliseconds).
#ifndef KESTRUNE_INFO_JSON_TEXT_H
#define KESTRUNE_INFO_JSON_TEXT_H

#include <windows.h>

#include <cstdio>
#include <string>

// A JSON string of UTF-8 text: quotes and backslashes escaped, control
// characters as \u escapes.
inline std::string Quoted(const std::string& text) {
    std::string json = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            json += escape;
        } else {
            json += static_cast<char>(c);
        }
    }
    return json + "\"";
}

inline std::string TakenAt() {
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

#endif  // KESTRUNE_INFO_JSON_TEXT_H
