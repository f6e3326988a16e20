/*
 * Converts text between UTF-8 and UTF-16 for the Windows API and turns system error codes into
 * UTF-8 messages.
 */
#include "platform/windows/WideText.h"

namespace vitrano::platform::windows {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty())
        return {};
    // The first call, without a buffer, returns the needed length, and the second fills a string
    // of that size. Empty input returns before it, because a zero length makes the call fail.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    return text;
}

std::string utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}

std::string systemErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    // The system allocates the buffer because of FORMAT_MESSAGE_ALLOCATE_BUFFER; LocalFree
    // releases it.
    LocalFree(buffer);
    // Strips the line end, spaces and final full stop, so that "Access is denied.\r\n" becomes
    // "Access is denied" and fits inside a sentence.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    // A code without a system message still yields text, such as "error 1234".
    return text.empty() ? "error " + std::to_string(error) : utf8(text);
}

} // namespace vitrano::platform::windows
