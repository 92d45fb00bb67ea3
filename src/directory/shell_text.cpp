/*
 * Checks and completes UTF-16 link paths and directory texts by their last units alone, without
 * asking the file system.
 */
#include "shell_text.h"

namespace kestrune {

namespace {

wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool EndsInLinkExtension(std::wstring_view path) {
    constexpr std::wstring_view kExtension = L".lnk";
    // Without this check the subtraction below would wrap for a text shorter than the extension.
    if (path.size() < kExtension.size()) return false;
    const std::wstring_view tail = path.substr(path.size() - kExtension.size());
    for (std::size_t i = 0; i < kExtension.size(); ++i) {
        if (AsciiLower(tail[i]) != kExtension[i]) return false;
    }
    return true;
}

}  // namespace

bool NamesAFile(std::wstring_view linkPath) {
    return !linkPath.empty() && linkPath.back() != L'\\' && linkPath.back() != L'/';
}

std::optional<std::wstring> CompleteWideLinkPath(std::wstring_view linkPath) {
    if (!NamesAFile(linkPath) || linkPath.size() > kLinkPathChars) return std::nullopt;
    std::wstring completed(linkPath);
    if (!EndsInLinkExtension(linkPath)) completed += L".lnk";
    // The extension can push a path over the limit: 255 units grow to 259 and pass, 256 grow to
    // 260 and are refused.
    if (completed.size() > kLinkPathChars) return std::nullopt;
    return completed;
}

std::wstring WithTrailingBackslash(std::wstring_view directory) {
    std::wstring text(directory);
    if (!text.empty() && text.back() != L'\\') text += L'\\';
    return text;
}

}  // namespace kestrune
