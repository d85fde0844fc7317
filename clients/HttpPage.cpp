/*
 * Holds an HTTP response in one growing buffer that is always followed by a zero byte, and answers
 * questions about it while bytes are still arriving. Append copies each read in, grows capacity in
 * whole steps of kInitialCapacity, at least doubling, up to kMaxResponseBytes, and keeps
 * m_nTextEnd at the first zero byte, where all text searches stop. Find and FindLineEnd keep
 * per-search state, a Probe or m_nLineEndScanned, so calls after each read scan mostly new text.
 * GetContentLength, HasFullBody and IsComplete build on them to tell whether the response has
 * ended.
 */
#include "clients/HttpPage.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace vortiq {
namespace {

// GetContentLength and HasFullBody look for the name with its colon; IsComplete looks for the bare
// name and then a colon, so it also accepts a space before the colon.
constexpr std::string_view kContentLengthHeader = "Content-Length:";
constexpr std::string_view kContentLengthName = "Content-Length";
constexpr std::string_view kBlankLine = "\r\n\r\n";
constexpr std::string_view kNotFound = "404 Not Found";
// The last chunk of a chunked body: the line end of the previous chunk, "0" and its own
// line end.
constexpr char kEndOfChunks[] = {'\n', '\r', '\n', '0', '\r', '\n'};

// The capacity that holds `needed` bytes and the zero byte after them, in whole steps.
int32_t StepCapacity(int32_t needed) {
    // Example: needed from 0 to one step less one gives one step, and needed of exactly one step
    // gives two, since the zero byte needs a place too.
    return (needed / CHTMLPage::kInitialCapacity + 1) * CHTMLPage::kInitialCapacity;
}

} // namespace

// Skips leading spaces, takes an optional sign and then digits, stopping at the first non-digit;
// no digits give 0. The running value is held at 2^31, so a long digit run cannot overflow:
// positive results cap at INT32_MAX and negative ones stop at INT32_MIN.
int32_t ReadDecimalText(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        value = std::min<int64_t>(value * 10 + (*text - '0'), int64_t{INT32_MAX} + 1);
        ++text;
    }
    if (negative) {
        return static_cast<int32_t>(-value);
    }
    return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

// A failed allocation leaves capacity 0 and a null buffer; a later Grow then allocates afresh.
CHTMLPage::CHTMLPage() : m_pBuffer(AllocateLargeBuffer(kInitialCapacity)) {
    if (m_pBuffer) {
        m_nCapacity = kInitialCapacity;
        m_pBuffer[0] = 0;
    }
}

CHTMLPage::~CHTMLPage() = default;

// Only the bytes received and the zero after them are kept; the rest of a new buffer is
// never read, so it is not cleared.
bool CHTMLPage::MoveTo(int32_t capacity) {
    LargeBuffer buffer = AllocateLargeBuffer(static_cast<size_t>(capacity));
    if (!buffer) {
        return false;
    }
    if (m_pBuffer) {
        std::memcpy(buffer.get(), m_pBuffer.get(), static_cast<size_t>(m_nLength));
    }
    // The zero byte fits, because every capacity chosen is larger than the length.
    buffer[m_nLength] = 0;
    m_pBuffer = std::move(buffer);
    m_nCapacity = capacity;
    return true;
}

bool CHTMLPage::Grow(int32_t needed) {
    if (needed > kMaxResponseBytes) {
        return false;
    }
    // Needed must stay below capacity, not equal it, to leave room for the trailing zero.
    if (needed < m_nCapacity) {
        return true;
    }
    // Growing by at least doubling keeps a large body that arrives without a usable
    // Content-Length from being copied again at every read.
    const int32_t ceiling = StepCapacity(kMaxResponseBytes);
    // Example: at two steps of capacity, a need just past that gives four steps; a single read
    // larger than the doubled size gets its own step count; doubling never passes the step above
    // the bound.
    return MoveTo(std::max(StepCapacity(needed), std::min(m_nCapacity * 2, ceiling)));
}

bool CHTMLPage::Append(const void* bytes, int32_t count) {
    // Written as a subtraction, so m_nLength + count cannot overflow.
    if (count <= 0 || count > kMaxResponseBytes - m_nLength) {
        return false;
    }
    if (!Grow(m_nLength + count)) {
        return false;
    }
    uint8_t* end = m_pBuffer.get() + m_nLength;
    std::memcpy(end, bytes, static_cast<size_t>(count));
    // The zero search runs only until a zero byte is seen; after that m_nTextEnd stays at the
    // first one.
    const bool textOpen = m_nTextEnd == m_nLength;
    m_nLength += count;
    m_pBuffer[m_nLength] = 0;
    if (textOpen) {
        const void* zero = std::memchr(end, 0, static_cast<size_t>(count));
        m_nTextEnd = zero
                         ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - m_pBuffer.get())
                         : m_nLength;
    }
    return true;
}

bool CHTMLPage::Reserve(int32_t length) {
    if (length > kMaxResponseBytes) {
        return false;
    }
    return length < m_nCapacity || MoveTo(StepCapacity(length));
}

// A probe remembers its start offset, how far the text was scanned and any hit. Resuming
// text.size() - 1 bytes before the scanned end finds a match split across two reads; a new start
// offset resets the probe, and a found hit is returned without scanning. Example: "\r\n\r\n" after
// 100 scanned bytes resumes at 97.
int32_t CHTMLPage::Find(Probe& probe, std::string_view text, int32_t from) {
    if (probe.from != from) {
        probe = Probe{from, from, -1};
    }
    if (probe.at >= 0) {
        return probe.at;
    }
    const int32_t overlap = static_cast<int32_t>(text.size()) - 1;
    const int32_t start = std::max(from, probe.scanned - overlap);
    if (start < m_nTextEnd) {
        const char* base = GetBuffer();
        const void* hit = ::memmem(base + start, static_cast<size_t>(m_nTextEnd - start),
                                   text.data(), text.size());
        if (hit) {
            probe.at = static_cast<int32_t>(static_cast<const char*>(hit) - base);
            return probe.at;
        }
    }
    probe.scanned = std::max(probe.scanned, m_nTextEnd);
    return -1;
}

int32_t CHTMLPage::FindLineEnd(int32_t from) {
    const char* base = GetBuffer();
    // Resumes where an earlier failed call stopped; that mark is shared by all start offsets.
    for (int32_t i = std::max(from, m_nLineEndScanned); i < m_nTextEnd; ++i) {
        if (base[i] == '\r' || base[i] == '\n') {
            return i;
        }
    }
    m_nLineEndScanned = m_nTextEnd;
    return -1;
}

bool CHTMLPage::Contains(std::string_view text) const {
    // Scans the whole text on each call, with no probe.
    return m_nTextEnd > 0 &&
           ::memmem(GetBuffer(), static_cast<size_t>(m_nTextEnd), text.data(), text.size());
}

int32_t CHTMLPage::GetContentLength() {
    // A value once read is cached.
    if (m_nContentLength != -1) {
        return m_nContentLength;
    }
    const int32_t header = Find(m_headerProbe, kContentLengthHeader, 0);
    if (header < 0) {
        return -1;
    }
    const int32_t value = header + static_cast<int32_t>(kContentLengthHeader.size());
    // The header counts only once its line end has arrived, so a number cut between two reads is
    // not parsed half-way.
    if (FindLineEnd(value) < 0) {
        return -1;
    }
    m_nContentLength = ReadDecimalText(GetBuffer() + value);
    return m_nContentLength;
}

bool CHTMLPage::HasFullBody(int32_t length) {
    if (length < 0 || length > m_nLength) {
        return false;
    }
    const int32_t header = Find(m_headerProbe, kContentLengthHeader, 0);
    if (header < 0) {
        return false;
    }
    // The blank line is searched only after the header, so it ends the header block that holds
    // Content-Length.
    const int32_t blank = Find(m_headerEndProbe, kBlankLine,
                               header + static_cast<int32_t>(kContentLengthHeader.size()));
    if (blank < 0) {
        return false;
    }
    // Example: a blank line at 200 with length 50 is complete once 254 bytes are held; the 64-bit
    // sum cannot overflow.
    return int64_t{blank} + static_cast<int64_t>(kBlankLine.size()) + length <= m_nLength;
}

// Complete on any of three signs: a 404 anywhere, the chunked ending at one of the end positions
// the last read created, or a length header whose body has fully arrived.
bool CHTMLPage::IsComplete(int32_t count) {
    if (Find(m_notFoundProbe, kNotFound, 0) >= 0) {
        return true;
    }
    const uint8_t* base = m_pBuffer.get();
    // Each end position the last count bytes created is tested, so an ending split across reads is
    // still found. Example: a count of 1 tests only the last six bytes.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t start = m_nLength - i - static_cast<int32_t>(sizeof kEndOfChunks);
        if (start < 0) {
            break;
        }
        if (std::memcmp(base + start, kEndOfChunks, sizeof kEndOfChunks) == 0) {
            return true;
        }
    }
    const int32_t name = Find(m_lengthNameProbe, kContentLengthName, 0);
    if (name < 0) {
        return false;
    }
    const int32_t colon =
        Find(m_lengthColonProbe, ":", name + static_cast<int32_t>(kContentLengthName.size()));
    if (colon < 0) {
        return false;
    }
    const int32_t announced = ReadDecimalText(GetBuffer() + colon + 1);
    const int32_t blank = Find(m_lengthBlankProbe, kBlankLine, colon + 1);
    if (announced <= 0 || blank < 0) {
        return false;
    }
    // The body length is measured in 64 bits, so a blank line near the end cannot overflow the
    // sum.
    return m_nLength - (int64_t{blank} + static_cast<int64_t>(kBlankLine.size())) >= announced;
}

} // namespace vortiq
