// The program signed in to a development service that keeps tasks and
// their threads beside the conversation (dev_service_tasks.h). Header-only,
// as signed_in_app.h.
#pragma once

#include <memory>

#include "support/dev_service_tasks.h"
#include "support/signed_in_app.h"

namespace tulv::testing {

struct SignedInWithTasks : SignedInProcess {
    void SetUp() override {
        service = DevService::start({}).value();
        conversation = std::make_unique<DevConversation>(add_conversation_endpoints(*service));
        tasks = std::make_unique<DevTasks>(add_task_endpoints(*service, *conversation));
        route_to_dev_service(root.path(), *service);
        program = std::make_unique<InProcessApp>(root.path(), nullptr, with_parts(make_parts(), give_media_client));
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
    }

    std::unique_ptr<DevConversation> conversation;
    std::unique_ptr<DevTasks> tasks;
};

}  // namespace tulv::testing
