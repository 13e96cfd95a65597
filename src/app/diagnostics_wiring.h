// The conversation's reply hooks and seams with the delivery diagnostics.
// Made at start-up; the calls run on the runtime.
#pragma once

#include "conversation/replies.h"
#include "conversation/seams.h"

namespace tulv::app {

class App;

// The conversation's reply hooks (conversation.h's `reply_hooks`), with
// which it opens a diagnostics context for each video reply and records
// every change of it; each member `given` fills takes the place of the
// application's. Each looks its record up at the call: the records are made
// after the conversation.
conversation::ReplyHooks conversation_reply_hooks(App& app, conversation::ReplyHooks given);
// `given` with the consent that lets a video request carry its context while
// the grant holds, unless the test gave its own.
conversation::Seams conversation_seams(App& app, conversation::Seams given);

}  // namespace tulv::app
