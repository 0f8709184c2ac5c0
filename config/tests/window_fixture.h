// The configuration window on a test's own state root: the platform parts a
// window needs (registry, system settings that touch no desktop, session),
// the window opened on a setup the test may add to, and the virtual mouse.
#pragma once

#include "config/velkoran_gm_config_main.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/system_settings.h"
#include "profile/dm.h"
#include "testing/run_program.h"
#include "testing/temp_root.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Test base that builds the platform objects on a temporary root; a test calls baseSetup, may
// change the setup, then calls openWith, and can drive the virtual mouse program through plug, run
// and dump.
class WindowFixture : public ::testing::Test {
protected:
    velkoran::testing::TempRoot tmp;
    std::unique_ptr<velkoran::platform::Registry> registry;
    std::shared_ptr<velkoran::platform::SystemSettings> settings;
    std::unique_ptr<velkoran::platform::Session> session;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TVelkoranGMConfigMain> window;
    // Set only after a plug run exits with code 0, so the destructor unplugs only a mouse that was
    // plugged.
    bool plugged = false;

    // Copies config.ini from PROGRAM_FOLDER into the temporary program folder. It then builds the
    // registry on the state root, and builds system settings with a default DesktopEnvironment and
    // a command callback that runs nothing and answers true for every command.
    WindowFixture() {
        const auto l = tmp.locations();
        std::filesystem::copy_file(std::filesystem::path(PROGRAM_FOLDER) / "config.ini",
                                   l.programFolder / "config.ini");
        registry = std::make_unique<velkoran::platform::Registry>(l.stateRoot);
        settings = std::make_shared<velkoran::platform::SystemSettings>(
            *registry, velkoran::platform::DesktopEnvironment{},
            [](const std::string&, const std::vector<std::string>&) { return true; });
        session = std::make_unique<velkoran::platform::Session>(l.stateRoot, l.programFolder);
    }
    ~WindowFixture() override {
        // Closes the window before the unplug run, and before the profile manager and session its
        // setup points to are destroyed.
        window.reset();
        if (plugged)
            run({"unplug", "--timeout-ms", "5000"});
    }

    // The setup of a window on this root, with a fresh profile manager.
    TConfigSetup baseSetup() {
        // The old window holds the old profile manager's pointer, so the window is destroyed
        // before dm is replaced.
        window.reset();
        dm = std::make_unique<TDM>(*registry, tmp.locations());
        TConfigSetup setup;
        setup.DM = dm.get();
        setup.Session = session.get();
        setup.SystemSettings = settings;
        setup.Channel.ProgramFolder = tmp.locations().programFolder;
        setup.Channel.StateRoot = tmp.locations().stateRoot;
        setup.Channel.StartUpDelayMs = 600000; // no start-up arrival during a test
        setup.Channel.MonitorDelayMs = 600000;
        return setup;
    }
    void openWith(const TConfigSetup& setup) {
        window = std::make_unique<TVelkoranGMConfigMain>(setup);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Looks up a descendant by object name and type. A miss adds a non-fatal failure naming the
    // control and returns null.
    template <typename W = QWidget> W* control(const char* name) {
        auto* w = window->findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    velkoran::testing::ProgramRun run(const std::vector<std::string>& args) {
        return velkoran::testing::runProgram(VIRTUAL_MOUSE, args, tmp);
    }
    // Starts the mouse with the fault options appended after plug --daemon --serve-always. A
    // nonzero exit stops the test before plugged is set.
    void plug(std::vector<std::string> faults = {}) {
        std::vector<std::string> args{"plug", "--daemon", "--serve-always"};
        args.insert(args.end(), faults.begin(), faults.end());
        const auto r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        plugged = true;
    }
    nlohmann::json dump() {
        // A failed run only records a failure. The output is parsed regardless, and invalid JSON
        // throws.
        const auto r = run({"dump", "--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }
};
