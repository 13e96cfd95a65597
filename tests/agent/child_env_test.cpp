#include "agent/programs.h"

#include "agent/detection.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tulv::agent {
namespace {

// The credentials a player's environment holds, and what a shell needs; each
// row says which kind of child may see it.
struct Row {
    std::string entry;
    bool gateway;
    bool shared;
};

const Row kRows[] = {
    {"PATH=/usr/bin:relative:/bin", true, true},
    {"HOME=/home/p", true, true},
    {"USER=p", true, true},
    {"LOGNAME=p", true, true},
    {"SHELL=/bin/bash", true, true},
    {"LANG=zh_CN.UTF-8", true, true},
    {"LC_TIME=C", true, true},
    {"TZ=Asia/Shanghai", true, true},
    {"TERM=xterm", true, true},
    {"TMPDIR=/tmp/p", true, true},
    {"DISPLAY=:0", true, true},
    {"EDITOR=vi", false, true},
    {"LD_LIBRARY_PATH=/opt/lib", false, true},
    {"MAIL=p@example.com", false, true},
    {"GIT_REMOTE=git@example.com:p/r.git", false, true},
    {"DATABASE_URL=postgres://app:hunter2@db:5432/app", false, false},
    {"HTTPS_PROXY=http://p:pw@proxy:3128", false, false},
    {"GITHUB_PAT=ghp_1", false, false},
    {"MYSQL_PWD=2", false, false},
    {"NPM_AUTH=3", false, false},
    {"MY_CREDENTIALS=4", false, false},
    {"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", false, true},
    {"SSH_AUTH_SOCK=/run/agent", false, false},
    {"db_password=5", false, false},
    {"CLIENT_SECRET=6", false, false},
    {"GH_TOKEN=7", false, false},
    {"api_key=8", false, false},
    {"ſecret_x=9", false, false},
    {"ANTHROPIC_API_KEY=10", false, false},
    {"OPENAI_API_KEY=11", false, false},
    {"=C:=C:\\", false, false},
    {"NOEQUALS", false, false},
};

std::vector<std::string> entries() {
    std::vector<std::string> all;
    for (const auto& row : kRows) all.push_back(row.entry);
    return all;
}

std::vector<std::string> expected(bool Row::*kept) {
    std::vector<std::string> want;
    for (const auto& row : kRows)
        if (row.*kept) want.push_back(row.entry.starts_with("PATH=") ? "PATH=/usr/bin:/bin" : row.entry);
    return want;
}

TEST(ChildEnvironment, EachKindOfChildGetsItsShare) {
    EXPECT_EQ(gateway_env(entries()), expected(&Row::gateway));
    EXPECT_EQ(shared_env(entries()), expected(&Row::shared));
}

TEST(ChildEnvironment, OwnEntriesStayAndReplaceInherited) {
    // A plug-in's own settings may hold what would otherwise be stripped.
    auto plugin = shared_env(entries(), {{"GITHUB_PAT", "mine"}, {"EDITOR", "nano"}});
    EXPECT_EQ(std::count(plugin.begin(), plugin.end(), "GITHUB_PAT=mine"), 1);
    EXPECT_EQ(std::count(plugin.begin(), plugin.end(), "EDITOR=nano"), 1);
    EXPECT_EQ(std::count(plugin.begin(), plugin.end(), "EDITOR=vi"), 0);
    EXPECT_EQ(std::count(plugin.begin(), plugin.end(), "GITHUB_PAT=ghp_1"), 0);

    // A coding-agent tool keeps the sign-in it reads, and only its own.
    struct Case {
        AgentKind kind;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {AgentKind::claude, {"ANTHROPIC_API_KEY=10"}},
        {AgentKind::codex, {"OPENAI_API_KEY=11"}},
        {AgentKind::qwen, {"OPENAI_API_KEY=11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto want = expected(&Row::shared);
        want.insert(want.end(), c.kept.begin(), c.kept.end());
        EXPECT_EQ(tool_env(entries(), c.kind), want);
    }
}

}  // namespace
}  // namespace tulv::agent
