#pragma once

#include "platform/LargeBuffer.h"

#include <cstdint>
#include <string_view>

namespace vortiq {

// Reads a decimal number the way header values and address texts are read here: leading
// blanks and a sign allowed, reading stops at the first non-digit, no digits give 0.
// Saturates instead of overflowing, so an absurd value cannot wrap into a plausible one.
int32_t ReadDecimalText(const char* text);

// One HTTP response as it arrives: status line, headers and body in one buffer that is
// always followed by a zero byte, so the header tests can treat it as text. Besides the
// byte count it answers the questions the fetcher asks to decide that a response is
// complete on a connection the server may keep open.
class CHTMLPage {
public:
    static constexpr int32_t kInitialCapacity = 2048;
    // A response is held whole in memory; a server must not be able to make the launcher
    // hold more than this, whatever it announces or streams.
    static constexpr int32_t kMaxResponseBytes = 64 * 1024 * 1024;

    CHTMLPage();
    virtual ~CHTMLPage();

    CHTMLPage(const CHTMLPage&) = delete;
    CHTMLPage& operator=(const CHTMLPage&) = delete;

    // False for a count of 0 or less, and when the response would outgrow
    // kMaxResponseBytes (nothing is appended then).
    bool Append(const void* bytes, int32_t count);
    // Makes room for a response of `length` bytes at once, so a large body is not copied
    // again at every read. False when that is more than kMaxResponseBytes.
    bool Reserve(int32_t length);

    // The response as text: always followed by a zero byte.
    const char* GetBuffer() const {
        return m_pBuffer ? reinterpret_cast<const char*>(m_pBuffer.get()) : "";
    }
    int32_t GetLength() const { return m_nLength; }
    int32_t GetCapacity() const { return m_nCapacity; }

    // The Content-Length header's value once its line has arrived; -1 until then.
    int32_t GetContentLength();
    // True when a body of `length` bytes stands after the header block.
    bool HasFullBody(int32_t length);
    // The completion test for a response without a usable Content-Length, given the
    // count of bytes just appended.
    bool IsComplete(int32_t count);

    // True when the text stands in the buffer before its first zero byte.
    bool Contains(std::string_view text) const;

    // The response stopped arriving before it was complete (the fetch's time limit ran
    // out): without a Content-Length nothing else tells such a page from a whole one.
    void SetCutShort() { m_bCutShort = true; }
    bool IsCutShort() const { return m_bCutShort; }

private:
    // A search that resumes where it stopped: the buffer only grows, so bytes once
    // searched never need searching again. Keeps the completion tests linear in the size
    // of the response instead of quadratic.
    struct Probe {
        int32_t from = -1;
        int32_t scanned = 0;
        int32_t at = -1;
    };

    bool Grow(int32_t needed);
    bool MoveTo(int32_t capacity);
    // Offset of the first `text` at or after `from` and before the first zero byte; -1.
    int32_t Find(Probe& probe, std::string_view text, int32_t from);
    // Offset of the first line end at or after `from`; -1 while none has arrived.
    int32_t FindLineEnd(int32_t from);

    LargeBuffer m_pBuffer;
    int32_t m_nCapacity = 0;
    int32_t m_nLength = 0;
    int32_t m_nContentLength = -1;
    bool m_bCutShort = false;

    // Where the text part ends: the first zero byte, or the length while there is none.
    int32_t m_nTextEnd = 0;
    int32_t m_nLineEndScanned = 0;
    Probe m_headerProbe;      // "Content-Length:"
    Probe m_headerEndProbe;   // blank line after it
    Probe m_notFoundProbe;    // "404 Not Found"
    Probe m_lengthNameProbe;  // "Content-Length"
    Probe m_lengthColonProbe; // ":" after it
    Probe m_lengthBlankProbe; // blank line after that colon
};

} // namespace vortiq
