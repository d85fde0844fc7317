/*
 * Tests MessageBox while a CMessageBoxScript is in scope. The script hands out queued answers in
 * order and records each request's text, caption and type. A box with no queued answer takes its
 * type's default answer. Scripts nest, and leaving the inner one puts the outer one back.
 */
#include "ui/MessageBox.h"

#include "tests/support/QtApp.h"
#include "ui/MessageBoxScript.h"

#include <gtest/gtest.h>

namespace vortiq {
namespace {

TEST(MessageBoxHook, AScriptAnswersInOrderAndRecordsEveryBox) {
    test::EnsureApplication();
    CMessageBoxScript script;
    script.SetNextAnswer(IDNO);
    script.SetNextAnswer(IDCANCEL);

    // Answers come out in the order they were queued: IDNO, then IDCANCEL.
    EXPECT_EQ(MessageBox(nullptr, "Save login?", "Vortiq", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBox(nullptr, "Retry?", "Vortiq", MB_RETRYCANCEL), IDCANCEL);
    // The queue is now empty and the type defaults to MB_OK, so the box answers IDOK and records
    // MB_OK.
    EXPECT_EQ(MessageBox(nullptr, "Connection Failed"), IDOK);

    ASSERT_EQ(script.Requests().size(), 3u);
    EXPECT_EQ(script.Requests()[0].text, "Save login?");
    EXPECT_EQ(script.Requests()[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(script.Requests()[2].text, "Connection Failed");
    EXPECT_EQ(script.Requests()[2].type, MB_OK);
}

TEST(MessageBoxHook, AnEmptyCaptionIsTheApplicationsName) {
    test::EnsureApplication();
    QGuiApplication::setApplicationDisplayName("Vortiq");
    CMessageBoxScript script;
    // No caption is passed, so the recorded caption is the application display name set above.
    MessageBox(nullptr, "ERROR: Cannot Start Windows Sockets");
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].caption, "Vortiq");
}

struct DefaultCase {
    const char* name;
    unsigned type;
    int answer;
};

class MessageBoxDefaultTest : public testing::TestWithParam<DefaultCase> {};

TEST_P(MessageBoxDefaultTest, AnUnscriptedBoxAnswersWithItsFirstButton) {
    EXPECT_EQ(DefaultAnswer(GetParam().type), GetParam().answer);
}

// Each type answers with its first button: OK for MB_OK and MB_OKCANCEL, Yes for both Yes/No
// types, Retry for Retry/Cancel and Abort for Abort/Retry/Ignore.
INSTANTIATE_TEST_SUITE_P(
    Types, MessageBoxDefaultTest,
    testing::Values(DefaultCase{"Ok", MB_OK | MB_ICONERROR, IDOK},
                    DefaultCase{"OkCancel", MB_OKCANCEL, IDOK},
                    DefaultCase{"YesNo", MB_YESNO, IDYES},
                    DefaultCase{"YesNoCancel", MB_YESNOCANCEL, IDYES},
                    DefaultCase{"RetryCancel", MB_RETRYCANCEL, IDRETRY},
                    DefaultCase{"AbortRetryIgnore", MB_ABORTRETRYIGNORE, IDABORT}),
    [](const testing::TestParamInfo<DefaultCase>& info) { return info.param.name; });

TEST(MessageBoxHook, ScriptsNestAndPutThePreviousHookBack) {
    test::EnsureApplication();
    CMessageBoxScript outer;
    {
        CMessageBoxScript inner;
        // While inner exists it alone takes requests; outer records only the box shown after inner
        // is destroyed.
        MessageBox(nullptr, "inner");
        EXPECT_EQ(inner.Requests().size(), 1u);
    }
    MessageBox(nullptr, "outer");
    ASSERT_EQ(outer.Requests().size(), 1u);
    EXPECT_EQ(outer.Requests()[0].text, "outer");
}

} // namespace
} // namespace vortiq
