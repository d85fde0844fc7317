/*
 * Tests CKXFile, a buffered binary file. It opens by mode with a share setting, holds writes in a
 * 5,000-byte buffer until it fills, and reads a buffer ahead. It also writes little-endian
 * integers and length-prefixed texts. Each test works in its own temporary folder, made in SetUp
 * and removed in TearDown. A replacement global operator new records the largest block asked for,
 * so the text cases can show that a length word read from a damaged file does not size an
 * allocation.
 */
#include "platform/KXFile.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <new>
#include <ostream>
#include <vector>

// The largest block asked of operator new since the last reset, so a test can show that a
// damaged length word never turns into a huge allocation.
namespace {
// Atomic, so allocations made at the same time can raise it without a lock.
std::atomic<size_t> g_largestAllocation{0};
} // namespace

// Raises the maximum with a compare-exchange loop: on failure compare_exchange_weak reloads seen,
// so the loop ends once the stored value is at least size. A zero-byte request asks malloc for one
// byte so that a non-null pointer comes back, as operator new requires.
void* operator new(size_t size) {
    size_t seen = g_largestAllocation.load();
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// GCC pairs the frees below with the inlined operator new of gtest's own objects and takes
// them for a mismatch; both sides are malloc and free here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    // Blocks come from malloc in the operator new above, so they go back through free.
    std::free(p);
}
// The sized form is routed the same way; free needs no size.
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace vortiq {
namespace {

using Bytes = std::vector<uint8_t>;

class KXFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the Xs in place, so the name must be a writable array rather than a
        // string literal.
        char folder[] = "/tmp/kxfile-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_strFolder = folder;
    }
    // Runs after a failed assertion too, so files a test left are removed with the folder.
    void TearDown() override { std::filesystem::remove_all(m_strFolder); }

    std::string PathOf(const char* name) const { return m_strFolder + "/" + name; }

    // A missing file gives an empty vector, which is what the cases expect for a file that was
    // never created.
    static Bytes Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Put(const std::string& path, const Bytes& bytes) {
        // Truncates, so the file holds exactly the given bytes even when the test writes it again.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    std::string m_strFolder;
};

struct OpenCase {
    const char* name;
    bool exists;
    int32_t mode;
    bool opens;
    Bytes after; // the file once "xy" was written and the file closed
};

// Lets gtest show the case name when a case fails, instead of dumping its fields.
void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class KXFileOpen : public KXFileTest, public ::testing::WithParamInterface<OpenCase> {};

// Writes "xy" only in a mode that allows writing, then closes before reading so the buffered bytes
// reach the disk; AppendWritesAtTheEnd therefore ends as "abcxy".
TEST_P(KXFileOpen, OpensAsTheModeSays) {
    const OpenCase& c = GetParam();
    const std::string path = PathOf("f.bin");
    if (c.exists) {
        Put(path, {'a', 'b', 'c'});
    }
    CKXFile file(path);
    ASSERT_EQ(file.Open(c.mode, CKXFile::kShareNone), c.opens);
    EXPECT_EQ(file.IsOpen(), c.opens);
    EXPECT_EQ(file.GetMode(), c.opens ? c.mode : CKXFile::kModeNone);
    if (c.opens && c.mode != CKXFile::kModeRead) {
        EXPECT_TRUE(file.Write("xy", 2));
    }
    file.Close();
    EXPECT_EQ(Contents(path), c.after);
}

// Mode 7 is none of the known modes: Open refuses it and the existing "abc" stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Modes, KXFileOpen,
    ::testing::Values(
        OpenCase{"ReadExisting", true, CKXFile::kModeRead, true, {'a', 'b', 'c'}},
        OpenCase{"ReadMissingFails", false, CKXFile::kModeRead, false, {}},
        OpenCase{"WriteEmptiesExisting", true, CKXFile::kModeWrite, true, {'x', 'y'}},
        OpenCase{"WriteCreatesMissing", false, CKXFile::kModeWrite, true, {'x', 'y'}},
        OpenCase{
            "AppendWritesAtTheEnd", true, CKXFile::kModeAppend, true, {'a', 'b', 'c', 'x', 'y'}},
        OpenCase{"AppendCreatesMissing", false, CKXFile::kModeAppend, true, {'x', 'y'}},
        OpenCase{"UnknownModeFails", true, 7, false, {'a', 'b', 'c'}}),
    [](const auto& info) { return std::string(info.param.name); });

// 4,999 bytes fit in the buffer, so none reach the file yet. The next byte makes 5,000: the 4,999
// that waited are written when it arrives, and Close writes the last byte.
TEST_F(KXFileTest, WritesBelowTheBufferSizeWaitUntilItFills) {
    const std::string path = PathOf("buffered.bin");
    CKXFile file(path);
    ASSERT_TRUE(file.Open(CKXFile::kModeWrite, CKXFile::kShareNone));
    const Bytes block(6000, 0x5A);

    ASSERT_TRUE(file.Write(block.data(), 4999));
    EXPECT_EQ(file.GetLength(), 0u) << "4,999 bytes stay in the buffer";
    ASSERT_TRUE(file.Write(block.data(), 1));
    EXPECT_EQ(file.GetLength(), 4999u) << "the 5,000th byte flushes what waited before it";
    file.Close();
    EXPECT_EQ(Contents(path).size(), 5000u);
}

// 6,000 bytes are more than the buffer holds, so GetLength sees all of them before Close. The i *
// 7 pattern makes any misplaced byte show up in the comparison.
TEST_F(KXFileTest, AWriteLargerThanTheBufferGoesStraightToTheFile) {
    const std::string path = PathOf("direct.bin");
    CKXFile file(path);
    ASSERT_TRUE(file.Open(CKXFile::kModeWrite, CKXFile::kShareNone));
    Bytes block(6000);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_TRUE(file.Write(block.data(), 6000));
    EXPECT_EQ(file.GetLength(), 6000u);
    file.Close();
    EXPECT_EQ(Contents(path), block);
}

// GetLength answers without the file being opened, and gives 0 when no file exists.
TEST_F(KXFileTest, GetLengthOfAClosedMissingFileIsZero) {
    CKXFile file(PathOf("missing.bin"));
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(KXFileTest, GetLengthOfAClosedFileLeavesItClosed) {
    const std::string path = PathOf("sized.bin");
    Put(path, Bytes(1234, 1));
    CKXFile file(path);
    EXPECT_EQ(file.GetLength(), 1234u);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(KXFileTest, NothingIsReadOrWrittenWhileClosed) {
    CKXFile file(PathOf("closed.bin"));
    uint8_t byte = 0;
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Read(&byte, 1));
    EXPECT_FALSE(file.ReadBytes(&byte, 1));
}

// With kShareNone the second opener is refused while the first holds the file, and its mode stays
// kModeNone. Once the first closes, the same call succeeds.
TEST_F(KXFileTest, NoSharingLocksOutASecondOpenerUntilClosed) {
    const std::string path = PathOf("shared.bin");
    Put(path, {'a', 'b', 'c'});
    CKXFile first(path);
    CKXFile second(path);
    ASSERT_TRUE(first.Open(CKXFile::kModeRead, CKXFile::kShareNone));
    EXPECT_FALSE(second.Open(CKXFile::kModeWrite, CKXFile::kShareNone));
    EXPECT_EQ(second.GetMode(), CKXFile::kModeNone);
    EXPECT_EQ(Contents(path), (Bytes{'a', 'b', 'c'})) << "a refused writer must not empty it";
    first.Close();
    EXPECT_TRUE(second.Open(CKXFile::kModeWrite, CKXFile::kShareNone));
}

TEST_F(KXFileTest, ADirectoryDoesNotOpen) {
    CKXFile file(m_strFolder);
    EXPECT_FALSE(file.Open(CKXFile::kModeRead, CKXFile::kShareNone));
}

// Open on an already open file flushes first, so the "abc" written in write mode is readable after
// reopening for read without any Close.
TEST_F(KXFileTest, ReopeningFlushesWhatWaitedInTheBuffer) {
    const std::string path = PathOf("reopen.bin");
    CKXFile file(path);
    ASSERT_TRUE(file.Open(CKXFile::kModeWrite, CKXFile::kShareNone));
    ASSERT_TRUE(file.Write("abc", 3));
    ASSERT_TRUE(file.Open(CKXFile::kModeRead, CKXFile::kShareNone));
    char text[3] = {};
    ASSERT_TRUE(file.Read(text, 3));
    EXPECT_EQ(std::string(text, 3), "abc");
}

// The 7 is still in the buffer when the object goes out of scope; only the destructor writes its
// four little-endian bytes.
TEST_F(KXFileTest, DestructionFlushes) {
    const std::string path = PathOf("dtor.bin");
    {
        CKXFile file(path);
        ASSERT_TRUE(file.Open(CKXFile::kModeWrite, CKXFile::kShareNone));
        ASSERT_TRUE(file.WriteInt(7));
    }
    EXPECT_EQ(Contents(path), (Bytes{7, 0, 0, 0}));
}

// Traced layout: 0x01020304 gives 04 03 02 01, -2 gives FE FF FF FF, "Pool" gives the length word
// 4 followed by its four characters with no terminator, and "" gives a bare zero length word.
TEST_F(KXFileTest, IntegersAndTextsAreLittleEndianWithALengthWord) {
    const std::string path = PathOf("fields.bin");
    CKXFile file(path);
    ASSERT_TRUE(file.Open(CKXFile::kModeWrite, CKXFile::kShareNone));
    ASSERT_TRUE(file.WriteInt(0x01020304));
    ASSERT_TRUE(file.WriteInt(-2));
    ASSERT_TRUE(file.WriteString("Pool"));
    ASSERT_TRUE(file.WriteString(""));
    file.Close();
    EXPECT_EQ(Contents(path), (Bytes{4, 3, 2,   1,   0xFE, 0xFF, 0xFF, 0xFF, 4, 0,
                                     0, 0, 'P', 'o', 'o',  'l',  0,    0,    0, 0}));

    ASSERT_TRUE(file.Open(CKXFile::kModeRead, CKXFile::kShareNone));
    int32_t a = 0, b = 0;
    // empty starts as "x" so that reading the empty text must actually clear the target.
    std::string text, empty = "x";
    EXPECT_TRUE(file.ReadInt(&a));
    EXPECT_TRUE(file.ReadInt(&b));
    EXPECT_TRUE(file.ReadString(&text));
    EXPECT_TRUE(file.ReadString(&empty));
    EXPECT_EQ(a, 0x01020304);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(text, "Pool");
    EXPECT_EQ(empty, "");
    EXPECT_FALSE(file.ReadInt(&a)) << "the end of the file";
    EXPECT_EQ(a, 0x01020304) << "a failed read leaves the target alone";
}

struct TextCase {
    const char* name;
    Bytes file;
    bool ok;
    const char* text; // what the target holds afterwards; it starts as "unchanged"
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class KXFileReadString : public KXFileTest, public ::testing::WithParamInterface<TextCase> {};

// The top bit of the length word marks a UTF-16 text, so {8, 0, 0, 0x80} means 8 bytes, four
// units. A unit below 0x100 is kept and a higher one becomes '?'. A zero unit ends the text and an
// odd trailing byte is dropped. A length longer than the bytes left fails and leaves the target
// alone, even when the length word claims about two gigabytes.
TEST_P(KXFileReadString, ReadsEitherFormAndRefusesWhatTheFileCannotHold) {
    const TextCase& c = GetParam();
    const std::string path = PathOf("text.bin");
    Put(path, c.file);
    CKXFile file(path);
    ASSERT_TRUE(file.Open(CKXFile::kModeRead, CKXFile::kShareNone));
    std::string text = "unchanged";
    // Reset right before the call, so only allocations made by ReadString are measured.
    g_largestAllocation = 0;
    EXPECT_EQ(file.ReadString(&text), c.ok);
    EXPECT_LT(g_largestAllocation.load(), 4096u) << "sized by the length word, not the file";
    EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, KXFileReadString,
    ::testing::Values(
        TextCase{"Narrow", {3, 0, 0, 0, 'a', 'b', 'c'}, true, "abc"},
        TextCase{"Utf16EightBytesAreFourCharacters",
                 {8, 0, 0, 0x80, 'P', 0, 'o', 0, 'o', 0, 'l', 0},
                 true,
                 "Pool"},
        TextCase{"Utf16Latin1Kept", {4, 0, 0, 0x80, 0xE9, 0, 'x', 0}, true, "\xE9x"},
        TextCase{"Utf16BeyondLatin1BecomesQuestionMark",
                 {4, 0, 0, 0x80, 0xAC, 0x20, 'x', 0},
                 true,
                 "?x"},
        TextCase{"Utf16OddByteDropped", {3, 0, 0, 0x80, 'a', 0, 'b'}, true, "a"},
        TextCase{"Utf16ZeroUnitEndsTheText", {6, 0, 0, 0x80, 'a', 0, 0, 0, 'b', 0}, true, "a"},
        TextCase{"EmptyWide", {0, 0, 0, 0x80}, true, ""},
        TextCase{"LengthPastTheEnd", {5, 0, 0, 0, 'a', 'b', 'c', 'd'}, false, "unchanged"},
        TextCase{"HugeLength", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, false, "unchanged"},
        TextCase{"HugeWideLength", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, false, "unchanged"},
        TextCase{"ShortLengthWord", {3, 0}, false, "unchanged"}),
    [](const auto& info) { return std::string(info.param.name); });

// With a null target the two text bytes are still consumed, so the following ReadInt lands on the
// 9.
TEST_F(KXFileTest, ReadStringWithoutATargetSkipsTheText) {
    const std::string path = PathOf("skip.bin");
    Put(path, {2, 0, 0, 0, 'a', 'b', 9, 0, 0, 0});
    CKXFile file(path);
    ASSERT_TRUE(file.Open(CKXFile::kModeRead, CKXFile::kShareNone));
    int32_t value = 0;
    EXPECT_TRUE(file.ReadString(nullptr));
    EXPECT_TRUE(file.ReadInt(&value));
    EXPECT_EQ(value, 9);
}

// 251 does not divide the buffer size, so bytes delivered from the wrong offset after a refill
// would not match.
TEST_F(KXFileTest, BufferedReadsDeliverTheFileInOrderAcrossRefills) {
    const std::string path = PathOf("read.bin");
    Bytes data(17000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i % 251);
    }
    Put(path, data);
    CKXFile file(path);
    ASSERT_TRUE(file.Open(CKXFile::kModeRead, CKXFile::kShareNone));
    Bytes got(data.size());
    // 3 fills the buffer; 4,000 come from it; 3,000 drain it and refill it; 9,997 take
    // the rest of that fill, then want more than a buffer and go straight to the file.
    size_t at = 0;
    for (const uint32_t chunk : {3u, 4000u, 3000u, 9997u}) {
        ASSERT_TRUE(file.Read(got.data() + at, chunk)) << chunk;
        at += chunk;
    }
    ASSERT_EQ(at, data.size());
    EXPECT_EQ(got, data);
    uint8_t extra = 0;
    EXPECT_FALSE(file.Read(&extra, 1)) << "past the end";
}

TEST_F(KXFileTest, ReadBytesTakesTheBufferedBytesFirstThenTheFile) {
    const std::string path = PathOf("mixed.bin");
    Bytes data(6000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i % 253);
    }
    Put(path, data);
    CKXFile file(path);
    ASSERT_TRUE(file.Open(CKXFile::kModeRead, CKXFile::kShareNone));
    Bytes got(data.size());
    ASSERT_TRUE(file.Read(got.data(), 1)); // reads 5,000 ahead
    // The 4,999 buffered bytes must come first and the remaining 1,000 from the file, or the order
    // would break the comparison.
    ASSERT_TRUE(file.ReadBytes(got.data() + 1, 5999));
    EXPECT_EQ(got, data);
    EXPECT_FALSE(file.ReadBytes(got.data(), 1));
}

// 6,000 bytes are more than a buffer, so the read goes straight to the file, finds only 5,500 and
// fails as a whole.
TEST_F(KXFileTest, ALargeReadThatRunsPastTheEndFails) {
    const std::string path = PathOf("short.bin");
    Put(path, Bytes(5500, 3));
    CKXFile file(path);
    ASSERT_TRUE(file.Open(CKXFile::kModeRead, CKXFile::kShareNone));
    Bytes got(6000);
    EXPECT_FALSE(file.Read(got.data(), 6000));
}

} // namespace
} // namespace vortiq
