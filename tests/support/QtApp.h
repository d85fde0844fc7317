#pragma once

// One QApplication for a whole test program, made on first use and ended when the last
// test has run, while Qt's own statics are all still alive. Widgets draw on the offscreen
// platform unless the caller chose another.

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace vortiq::test {

inline std::unique_ptr<QApplication>& ApplicationHolder() {
    static std::unique_ptr<QApplication> app;
    return app;
}

inline QApplication& EnsureApplication() {
    std::unique_ptr<QApplication>& app = ApplicationHolder();
    if (!app) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "vortiq_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    return *app;
}

class QtApplicationEnvironment : public testing::Environment {
public:
    void TearDown() override { ApplicationHolder().reset(); }
};

// GoogleTest owns its environments.
inline testing::Environment* const g_pQtApplicationEnvironment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// A base for fixtures whose members are widgets: it makes the application before them.
struct WithApplication {
    WithApplication() { EnsureApplication(); }
};

} // namespace vortiq::test
