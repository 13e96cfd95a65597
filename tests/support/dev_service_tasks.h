// The development service's tasks: the character's task list
// (`GET /api/tasks?character={id}`), a task's thread a page at a time
// (`GET /api/tasks/{id}/thread[?before=seconds]`: the task's record, the
// newest page first, 20 entries each in the order they were said, "more"
// when older ones exist),
// the read mark (`POST /api/tasks/{id}/seen`), stopping a task's run
// (`POST /api/workspace/runs/{id}/stop`: the run stopped, its task kept) and what a run handed over
// (`GET /api/workspace/runs/{id}/delivery`, an HTML page).
//
// A message written into a thread is a conversation turn with "thread"
// true: for the task "new" the service makes the task and names it in the
// stream's "task" event, then her reply follows; both lines go into the
// thread. She takes such a task on: it is work with a run of its own, filed
// as "working", which is done ("succeeded", filed as "done", unread, with
// her word in the thread) at the list read after one that showed it
// running, or when the chat hands its delivery over (`hand_over`). Tasks,
// their runs and their threads are each account's own (the account of the
// request's bearer token): a list holds the caller's tasks with the
// character, and a task or run of another account is unknown to it. They
// are kept in the service's store under "tasks". Any thread.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dev_service.h"
#include "dev_service_conversation.h"

namespace tulv::testing {

inline constexpr std::size_t kDevThreadPage = 20;

struct DevTaskSeed {
    std::string title = {};
    // "waiting", "working", "kept" or "done".
    std::string group = "waiting";
    bool unread = false;
    // The run in progress (or finished, with a delivery to open): the task
    // is then work on the computer.
    std::optional<std::string> run = std::nullopt;
    // "queued", "running", "succeeded", "stopped" or another (failed).
    std::string run_status = "running";
    // Lines of the thread, the player's and hers in turn, oldest first.
    int entries = 0;
};

// The answer to a thread message on task `task`.
std::string dev_task_reply(std::string_view said);
// Her word in the thread of a task whose run is done.
std::string dev_task_done_reply(std::string_view title);
// Her chat line that hands over what a run of the task `title` made.
std::string dev_delivery_line(std::string_view title);

class DevTasks {
public:
    // Adds a task to the account's list with the character; gives its id.
    std::string add_task(const std::string& account, const std::string& character, const DevTaskSeed& seed);
    // The task as the list shows it, or null.
    nlohmann::json task(const std::string& id) const;
    // The account's tasks with the character, newest first.
    nlohmann::json tasks(const std::string& account, const std::string& character) const;
    // The thread's entries, oldest first.
    std::vector<nlohmann::json> thread(const std::string& task) const;
    // Runs stopped, in order.
    std::vector<std::string> stopped() const;
    // For a chat line of the account to the character: finishes the runs
    // she started for it and gives {run, title} of the oldest one not
    // handed over yet, once.
    std::optional<nlohmann::json> hand_over(const std::string& account, const std::string& character);
    // The account `owner` names (empty text while it has none yet) takes
    // over, at its first request, the lists of a folder from before tasks
    // were kept per account.
    void adopt_older_for(std::function<std::string()> owner);

    struct State;
    explicit DevTasks(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

// Must not outlive the service; answers the conversation's thread turns.
DevTasks add_task_endpoints(DevService& service, DevConversation& conversation);

}  // namespace tulv::testing
