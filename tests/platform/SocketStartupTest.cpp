/*
 * Checks that `SockStartup` succeeds normally and fails in a process that cannot open another
 * descriptor.
 */
#include "platform/SocketStartup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vortiq {
namespace {

TEST(SocketStartup, SucceedsWhereSocketsCanBeMade) {
    EXPECT_TRUE(SockStartup());
}

TEST(SocketStartup, FailsInAProcessThatCannotOpenAnotherDescriptor) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Runs in a forked child so the limit does not affect the test runner. With RLIMIT_NOFILE
        // at 0, any new descriptor fails, and the exit status carries the result.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_NOFILE, &none);
        ::_exit(SockStartup() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
} // namespace vortiq
