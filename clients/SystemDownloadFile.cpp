/*
 * Stages a program through a private file created beside the target. Open creates it, Write
 * appends and latches any failure, and Commit closes it, checks its size, makes it executable and
 * replaces the target. Discard, which the destructor also runs, removes whatever private file is
 * left. StoreProgramFile runs Open, Write and Commit once.
 */
#include "clients/SystemDownloadFile.h"

#include "platform/FileSystem.h"

#include <utility>

namespace vortiq {

CStagedProgramFile::CStagedProgramFile(std::string targetPath)
    : m_strTargetPath(std::move(targetPath)) {}

CStagedProgramFile::~CStagedProgramFile() {
    Discard();
}

bool CStagedProgramFile::Open() {
    // Reopening first drops any private file an earlier Open left behind.
    Discard();
    m_strTemporaryPath = CreateTemporaryFileBeside(m_strTargetPath);
    if (m_strTemporaryPath.empty()) {
        return false;
    }
    m_pFile = std::make_unique<CKXFile>(m_strTemporaryPath);
    if (!m_pFile->Open(CKXFile::kModeWrite, CKXFile::kShareNone)) {
        Discard();
        return false;
    }
    m_bWriteFailed = false;
    return true;
}

bool CStagedProgramFile::Write(const uint8_t* data, uint32_t size) {
    if (!m_pFile || !m_pFile->Write(data, size)) {
        // A failure latches, so every later Write returns false and Commit refuses the file.
        m_bWriteFailed = true;
    }
    return !m_bWriteFailed;
}

bool CStagedProgramFile::Commit(uint32_t expectedSize) {
    if (!m_pFile) {
        return false;
    }
    m_pFile->Close();
    // The close flushes without telling whether that worked; the size on disk does.
    const bool complete = !m_bWriteFailed && m_pFile->GetLength() == expectedSize;
    if (!complete || !MakeExecutable(m_strTemporaryPath) ||
        !ReplaceFile(m_strTemporaryPath, m_strTargetPath)) {
        // Removes the private file, so a failed commit leaves the target untouched.
        Discard();
        return false;
    }
    m_pFile.reset();
    // After the rename the private name no longer exists; clearing it keeps the destructor's
    // Discard from acting on it.
    m_strTemporaryPath.clear();
    return true;
}

void CStagedProgramFile::Discard() {
    m_pFile.reset();
    if (!m_strTemporaryPath.empty()) {
        RemoveFile(m_strTemporaryPath);
        m_strTemporaryPath.clear();
    }
}

bool StoreProgramFile(const std::string& targetPath, const uint8_t* data, uint32_t size) {
    CStagedProgramFile file(targetPath);
    return file.Open() && file.Write(data, size) && file.Commit(size);
}

} // namespace vortiq
