/*
 * Checks that `GetProgramFolder` is the executable's folder unless `VORTIQ_HOME` holds a non-empty
 * value, and that `JoinPath` puts one slash between its parts.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace vortiq {
namespace {

TEST(Paths, ProgramFolderIsTheExecutablesFolderUnlessVortiqHomeIsSet) {
    unsetenv("VORTIQ_HOME");
    const std::string module = GetModuleFileName();
    ASSERT_FALSE(module.empty());
    // The test binary is named platform_tests, so its folder plus that name gives back the module
    // path.
    EXPECT_EQ(GetProgramFolder() + "/platform_tests", module);

    // Trailing slashes are dropped: "/srv/vortiq//" gives "/srv/vortiq".
    setenv("VORTIQ_HOME", "/srv/vortiq//", 1);
    EXPECT_EQ(GetProgramFolder(), "/srv/vortiq");
    // An empty `VORTIQ_HOME` counts as unset.
    setenv("VORTIQ_HOME", "", 1);
    EXPECT_EQ(GetProgramFolder() + "/platform_tests", module);
    unsetenv("VORTIQ_HOME");
}

TEST(Paths, JoinPutsOneSeparatorBetween) {
    EXPECT_EQ(JoinPath("/a/b", "LOGIN.DAT"), "/a/b/LOGIN.DAT");
}

} // namespace
} // namespace vortiq
