#pragma once

#include "platform/KXFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vortiq {

// A client program on its way into the client store. The bytes go to a private file
// beside the target, and only Commit puts them in place, executable, once every byte is
// on disk: the launch can never find and start half a program, and a download that
// fails leaves whatever stood at the target path before.
class CStagedProgramFile {
public:
    explicit CStagedProgramFile(std::string targetPath);
    // Removes the private file unless it was committed.
    ~CStagedProgramFile();
    CStagedProgramFile(const CStagedProgramFile&) = delete;
    CStagedProgramFile& operator=(const CStagedProgramFile&) = delete;

    // Creates the private file and opens it for writing, without sharing.
    bool Open();
    bool Write(const uint8_t* data, uint32_t size);
    // Closes the file and, when it holds exactly expectedSize bytes, makes it executable
    // and renames it over the target. False (and nothing changed at the target) otherwise.
    bool Commit(uint32_t expectedSize);

private:
    void Discard();

    std::string m_strTargetPath;
    std::string m_strTemporaryPath;
    std::unique_ptr<CKXFile> m_pFile;
    bool m_bWriteFailed = false;
};

// Writes a whole program with a CStagedProgramFile: open, write, commit.
bool StoreProgramFile(const std::string& targetPath, const uint8_t* data, uint32_t size);

} // namespace vortiq
