#pragma once

#include <string>

namespace vortiq {

// Creates one folder (its parent must exist). True when it was created or a folder of
// that name is there already; false for any other failure, a file of that name included.
bool CreateFolder(const std::string& path);

// Renames a file, refusing to replace one that already has the target name (the Windows
// MoveFile rule, where a POSIX rename would overwrite silently).
bool MoveFileNoReplace(const std::string& from, const std::string& to);

// Creates an empty file that only this user can touch, under a fresh name in the folder
// of `path`, to be filled and then put in place with ReplaceFile. Returns its path, or
// an empty text when the folder takes no new file.
std::string CreateTemporaryFileBeside(const std::string& path);

// Renames a file over `to` in one step: anyone opening `to` finds either the old file or
// the new one whole, never a mixture. Both must lie on the same file system.
bool ReplaceFile(const std::string& from, const std::string& to);

// Lets everyone read and run the file, and only its owner write it (mode 0755).
bool MakeExecutable(const std::string& path);

// Removes a file; false when it could not be removed (a missing file included).
bool RemoveFile(const std::string& path);

} // namespace vortiq
