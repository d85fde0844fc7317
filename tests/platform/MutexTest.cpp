/*
 * Tests the named mutex: where its lock file lives, whether another holder is seen, and how
 * `CNamedMutex` objects compete for it. `MutexHolder` forks a child that takes the mutex and
 * reports the outcome over one pipe. The child then waits on a second pipe to learn whether to
 * release it or to exit still holding it. Each test gets a fresh temporary runtime folder through
 * `XDG_RUNTIME_DIR` in `SetUp`, and `TearDown` removes the lock file and the folders again.
 */
#include "platform/Mutex.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vortiq {
namespace {

// Another process that takes a named mutex and holds it until told to let go, or dies
// holding it.
class MutexHolder {
public:
    // Two pipes: `ready` carries the child's one-byte report ('1' held, '0' not), and `release`
    // carries the parent's instruction. If a pipe cannot be made, no child is forked, so
    // `IsHolding` stays false and `Finish` has nothing to do.
    explicit MutexHolder(const std::string& name) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // Only the child reaches here. It closes the ends it does not use and takes the mutex
            // in its own process, so the parent sees a holder from outside.
            CNamedMutex mutex(name);
            const char held = mutex.Acquire() ? '1' : '0';
            (void)!::write(ready[1], &held, 1);
            char byte = 0;
            // Any byte other than 'k', or end of file when the parent closes its end without
            // writing, leads to a normal release.
            if (::read(release[0], &byte, 1) == 1 && byte == 'k') {
                ::_exit(9); // dies still holding the lock
            }
            mutex.Release();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char held = 0;
        // Blocks until the child reports. The parent has already closed its own copy of the write
        // end, so a child that dies first gives end of file here, and `m_bHeld` stays false.
        m_bHeld = ::read(ready[0], &held, 1) == 1 && held == '1';
        ::close(ready[0]);
    }
    // Releasing in the destructor means a test that stops early never leaves the child blocked on
    // its read.
    ~MutexHolder() { Finish('r'); }

    bool IsHolding() const { return m_bHeld; }
    // Lets go of the mutex ('r') or exits without releasing it ('k'), and waits for the
    // process to end.
    void Finish(char how) {
        // Both fields are reset to -1, so a second call, such as the destructor after a test's own
        // `Finish`, writes and waits nothing.
        if (m_release >= 0) {
            (void)!::write(m_release, &how, 1);
            ::close(m_release);
            m_release = -1;
        }
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_bHeld = false;
};

class NamedMutexTest : public testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` replaces the XXXXXX in the array itself, so `folder` then holds the real path.
        char folder[] = "/tmp/vortiq-mutex-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_strFolder = folder;
        ::setenv("XDG_RUNTIME_DIR", folder, 1);
    }
    void TearDown() override {
        // The lock path is worked out before `XDG_RUNTIME_DIR` is unset, while it still points
        // into the test folder.
        std::remove(NamedMutexPath("LumipanelMutex").c_str());
        ::rmdir((m_strFolder + "/vortiq").c_str());
        ::rmdir(m_strFolder.c_str());
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    std::string m_strFolder;
};

TEST_F(NamedMutexTest, LockFileLivesInThePrivateRuntimeFolder) {
    // Lock file = runtime folder + "/vortiq/" + name + ".lock".
    EXPECT_EQ(NamedMutexPath("LumipanelMutex"), m_strFolder + "/vortiq/LumipanelMutex.lock");
}

TEST_F(NamedMutexTest, NobodyHoldingItMeansFreeAndTheTestLeavesItFree) {
    EXPECT_FALSE(IsMutexOwnedByAnother("LumipanelMutex"));
    CNamedMutex mutex("LumipanelMutex");
    EXPECT_TRUE(mutex.Acquire());
}

TEST_F(NamedMutexTest, HeldByAnotherProcessIsDetectedAndFreeOnceReleased) {
    MutexHolder holder("LumipanelMutex");
    ASSERT_TRUE(holder.IsHolding());
    // Asked twice: the second answer shows that looking does not take the lock or change the
    // result.
    EXPECT_TRUE(IsMutexOwnedByAnother("LumipanelMutex"));
    EXPECT_TRUE(IsMutexOwnedByAnother("LumipanelMutex"));
    // A different name has its own lock, so it is free.
    EXPECT_FALSE(IsMutexOwnedByAnother("GatewayMutex"));

    holder.Finish('r');
    EXPECT_FALSE(IsMutexOwnedByAnother("LumipanelMutex"));
}

TEST_F(NamedMutexTest, AHolderThatDiesWithoutReleasingLeavesItFree) {
    MutexHolder holder("LumipanelMutex");
    ASSERT_TRUE(holder.IsHolding());
    // 'k' makes the child `_exit(9)` without `Release`, and the lock is still free once that
    // process has ended.
    holder.Finish('k');
    EXPECT_FALSE(IsMutexOwnedByAnother("LumipanelMutex"));
}

TEST_F(NamedMutexTest, ASecondHolderCannotTakeItUntilTheFirstReleases) {
    CNamedMutex first("LumipanelMutex");
    CNamedMutex second("LumipanelMutex");
    ASSERT_TRUE(first.Acquire());
    // Two objects in the same process also exclude each other, so the lock is held per object, not
    // per process.
    EXPECT_FALSE(second.Acquire());
    first.Release();
    EXPECT_TRUE(second.Acquire());
}

TEST_F(NamedMutexTest, AMutexThatCannotBeCreatedCountsAsOwned) {
    // A runtime folder open to other users is refused, so no lock file can be made.
    ::setenv("XDG_RUNTIME_DIR", m_strFolder.c_str(), 1);
    ASSERT_EQ(::mkdir((m_strFolder + "/vortiq").c_str(), 0777), 0);
    // `chmod` after `mkdir` sets 0777 exactly, since the umask can strip bits from the mode given
    // to `mkdir`.
    ASSERT_EQ(::chmod((m_strFolder + "/vortiq").c_str(), 0777), 0);
    EXPECT_EQ(NamedMutexPath("LumipanelMutex"), "");
    // With no usable path (empty string), the name counts as owned and acquiring it fails.
    EXPECT_TRUE(IsMutexOwnedByAnother("LumipanelMutex"));
    CNamedMutex mutex("LumipanelMutex");
    EXPECT_FALSE(mutex.Acquire());
}

} // namespace
} // namespace vortiq
