// A `DropHost` for the sending side: the real pinned clients on the fixture's
// runtime (their maker given by the test program), this device "self", a device list the test sets, the windows'
// events and the warnings recorded. `run` runs a task on the runtime and
// waits for it (at most 60 s).
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "drops/drop_service.h"
#include "drops/drops.h"
#include "support/drop_neighbours.h"
#include "support/run_task.h"
#include "support/test_helpers.h"

namespace tulv::testing {

class SenderHost;

// The sending side of the host. A test changes its fields before it runs
// the tasks that read them.
class SenderNeighbours final : public QuietDropNeighbours {
public:
    SenderNeighbours(SenderHost& sender, std::function<Result<std::shared_ptr<net::Client>>(net::ClientConfig)> make)
        : m_sender(sender), m_make(std::move(make)) {}

    Result<std::string> device_id() override;
    Result<std::filesystem::path> downloads() override;
    Result<std::string> current_key() override;
    Task<Result<nlohmann::json>> fetch_devices() override;
    void emit(std::string_view event, const nlohmann::json& payload) override;
    Result<std::shared_ptr<net::Client>> make_client(net::ClientConfig config) override;
    void warn(std::string_view event, const nlohmann::json& data) override;

    // Where accepted files go; none: no Downloads folder.
    std::optional<std::filesystem::path> downloads_folder;

private:
    SenderHost& m_sender;
    std::function<Result<std::shared_ptr<net::Client>>(net::ClientConfig)> m_make;
};

class SenderHost {
public:
    static constexpr std::string_view kSelf = "self";
    static constexpr std::string_view kSecret = "lan-pass-phrase";

    // The platform's client maker (`net::make_client`): the support library
    // links the core alone.
    using ClientMaker = std::function<Result<std::shared_ptr<net::Client>>(Executor, net::ClientConfig)>;
    explicit SenderHost(ClientMaker make_client);

    // The service's device list from now on (the pass phrase is kSecret);
    // the record held in memory is dropped.
    void set_devices(nlohmann::json devices);
    // A device record on 127.0.0.1.
    static nlohmann::json device(const std::string& id, std::uint16_t port, const std::string& fingerprint);

    template <class T>
    T run(Task<T> task) {
        return run_task(runtime.executor(), std::move(task));
    }

    std::vector<nlohmann::json> events(std::string_view name) const;
    // The first `drop-progress` or friend-file event of the send or delivery
    // that `match` accepts, waiting at most 60 s.
    std::optional<nlohmann::json> wait_progress(const std::string& id, const std::function<bool(const nlohmann::json&)>& match);
    // The final progress of a send (done or delivered, cancelled or failed), waiting
    // for it at most 60 s.
    std::optional<nlohmann::json> final_progress(const std::string& id);
    // The first `drop-progress` of the send in this state, waiting at most 60 s.
    std::optional<nlohmann::json> progress_in(const std::string& id, std::string_view state);
    std::vector<std::pair<std::string, nlohmann::json>> warnings() const;

    // `staging_root`: the sends' staging folders.
    const std::filesystem::path& staging() const { return m_staging.path(); }

    // This device's id.
    std::string self_id{kSelf};
    Runtime runtime{2, 4};
    drops::Drops drops;
    std::shared_ptr<SenderNeighbours> neighbours;
    std::shared_ptr<drops::DropHost> host;

private:
    friend class SenderNeighbours;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    TempDir m_staging;
    nlohmann::json m_devices = nlohmann::json::array();
    std::vector<std::pair<std::string, nlohmann::json>> m_events;
    std::vector<std::pair<std::string, nlohmann::json>> m_warnings;
};

}  // namespace tulv::testing
