// The components tests' application: the in-process program on its own
// root, routed to a development service that publishes components, with the
// real HTTP clients, the build's development key and a clock that records
// the waits instead of waiting (the install then goes on at once; a test that
// must hold a wait releases it through `hold_sleeps`).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/config.h"
#include "base/runtime.h"
#include "base/wake.h"
#include "app/contexts.h"
#include "components/components.h"
#include "components/runtime_clients.h"
#include "components/context.h"
#include "components/kind.h"
#include "net/http_client.h"
#include "support/dev_service.h"
#include "support/dev_service_components.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::components {

inline constexpr std::string_view kManifest = "/api/desktop/components/linux-x86_64";
inline constexpr std::string_view kVoiceArchive = "/dev/components/voice.zip";

class ComponentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        service = testing::DevService::start({}).value();
        dev = testing::add_component_endpoints(*service);
        testing::route_to_dev_service(root.path(), *service);
        program = std::make_unique<testing::InProcessApp>(
            root.path(), nullptr, [this](testing::InProcessApp& p, testing::AppGiven& given) {
                auto& wiring = given.parts.components;
                wiring.clients = std::make_shared<components::RuntimeClients>(p.runtime.executor());
                wiring.public_key = std::string(shell::config::updater_public_key());
                wiring.waits = std::make_shared<RecordedWaits>(*this);
                give(p, given);
            });
        app = program->app.get();
        ctx = app->contexts().components.get();
    }
    void TearDown() override {
        if (program) program->stop();
    }
    // What a fixture hands the application beyond the components' wiring.
    virtual void give(testing::InProcessApp&, testing::AppGiven&) {}

    // A signed archive of the voice component with these files, published.
    testing::DevArchive publish_voice(std::vector<testing::DevArchiveFile> files = {{"runtime.json", "{}"}},
                                      std::string version = "1.0.0") {
        auto archive = testing::make_dev_archive(work / "voice-archive", files);
        EXPECT_TRUE(archive) << archive.error();
        dev->publish("voice", version, *archive);
        return *archive;
    }

    // The progress records sent to the windows, in order.
    std::vector<nlohmann::json> progress_events() {
        std::vector<nlohmann::json> out;
        for (const auto& text : progress_texts()) out.push_back(nlohmann::json::parse(text));
        return out;
    }
    // The events as the windows receive them, in the record's field order.
    std::vector<std::string> progress_texts() {
        std::lock_guard lock(program->shell.record_mutex);
        std::vector<std::string> out;
        for (const auto& e : program->shell.emitted)
            if (e.event == "component-progress") out.push_back(e.payload);
        return out;
    }
    std::vector<std::chrono::steady_clock::duration> sleeps() {
        std::lock_guard lock(sleep_mutex);
        return slept;
    }

    // The installs' waits, recorded by the fixture.
    class RecordedWaits final : public InstallWaits {
    public:
        explicit RecordedWaits(ComponentFixture& fixture) : m_fixture(fixture) {}
        Task<void> sleep(std::chrono::steady_clock::duration duration) const override {
            return m_fixture.record_sleep(duration);
        }

    private:
        ComponentFixture& m_fixture;
    };

    Task<void> record_sleep(std::chrono::steady_clock::duration duration) {
        {
            std::lock_guard lock(sleep_mutex);
            slept.push_back(duration);
        }
        // Held until the test lets it go; the stop of the runtime aborts it.
        if (hold_sleeps) co_await sleep_permits.wait(std::chrono::minutes(5));
    }
    // Lets one held wait end.
    void release_sleep() { sleep_permits.signal(); }
    std::size_t sleep_count() {
        std::lock_guard lock(sleep_mutex);
        return slept.size();
    }

    testing::TempDir root;
    testing::TempDir work;
    std::unique_ptr<testing::DevService> service;
    std::shared_ptr<testing::DevComponents> dev;
    std::unique_ptr<testing::InProcessApp> program;
    app::App* app = nullptr;
    // The components' record, as their commands and tasks receive it.
    Context* ctx = nullptr;

    std::atomic<bool> hold_sleeps{false};
    SinglePermit sleep_permits;
    std::mutex sleep_mutex;
    std::vector<std::chrono::steady_clock::duration> slept;
};

}  // namespace tulv::components
