#include "conversation/video_generation.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "conversation/context.h"
#include "core/core.h"
#include "core/state.h"
#include "characters/catalog.h"
#include "characters/playback_state.h"
#include "base/runtime.h"
#include "capture/reply_stream.h"
#include "commands/call.h"
#include "conversation/conversation.h"
#include "conversation/deferred_log.h"
#include "conversation/later_pose.h"
#include "conversation/said_report.h"
#include "conversation/turn_context.h"
#include "conversation/video_reply.h"
#include "log/operation.h"
#include "net/gateway.h"
#include "net/video_job.h"

namespace tulv::conversation::video_generation {
namespace {

using log::LogLevel;
using log::LogModule;
using nlohmann::json;
namespace job = net::video_job;

// One POST without a body to a service path; the error text, or none.
Task<std::optional<std::string>> post_cancel(net::ServiceHandle service, std::string path, std::string_view unsent,
                                             std::string_view refused) {
    if (!service) co_return std::string(net::gateway::kNoService);
    auto base = net::gateway::service_url(*service);
    if (!base) co_return base.error();
    if (!*base) co_return std::string(net::gateway::kNoService);
    auto saved = net::gateway::service_credentials(*service);
    if (!saved) co_return saved.error();
    auto token = net::gateway::check_token(*saved);
    if (!token) co_return token.error();
    auto request = net::gateway::service_post(service->service_http, **base + path);
    net::gateway::set_bearer(request, std::move(*token));
    request.timeout = std::chrono::seconds(10);
    auto answer = co_await net::gateway::gateway_send(service, std::move(request));
    if (!answer) co_return std::string(unsent);
    if (answer->status() < 200 || answer->status() > 299)
        co_return std::string(refused) + std::to_string(answer->status()) + "。";
    co_return std::nullopt;
}

void log_cancel_failure(const log::Logger& logger, const std::string& id, const std::optional<std::string>& error) {
    if (!error) return;
    conversation::log_event(logger, LogModule::generation, LogLevel::warn, "stream_cancel_failed", id,
                            json{{"error", *error}});
}

// The framing whose idle list holds the idle she shows, in her playback
// manifest: the service makes the video from where she stands, so a reply
// does not jump to another framing. None when it is not found.
std::string framing_of_idle(Context& ctx, const std::string& character_id, const std::optional<std::string>& idle_id) {
    turn_context::Shown shown;
    shown.character_id = character_id;
    shown.idle_id = idle_id;
    if (auto held = ctx.playback.media.lock()) shown.media = **held;
    return turn_context::appearance_of(shown, character_id).framing.value_or("");
}

// The request for a video of the character on screen, in the framing she
// stands in. A character the catalogue no longer lists gets no video.
// Blocking (the catalogue is read from its file).
Result<job::VideoRequest> build_later_video_request(Context& ctx, const std::string& request_id,
                                                    std::optional<std::string> exchange_id, bool later) {
    auto state = core::read_state(ctx.core);
    if (!state) return fail(std::string(kStateReadFailed));
    if (!state->characterId || state->characterId->empty()) return fail(std::string(kNoCharacter));
    const std::string& character = *state->characterId;
    TRY(characters::catalog::find_catalog_entry(ctx.core.data_dir, character));
    job::VideoRequest request;
    request.request_id = request_id;
    request.character_id = character;
    request.exchange_id = std::move(exchange_id);
    request.later = later;
    request.framing = framing_of_idle(ctx, character, state->idle_id);
    return request;
}

// The reply's diagnostics context as its video request carries it: only
// while the player's consent still belongs to the signed-in account.
std::optional<job::JobDiagnostic> request_diagnostic(DeliveryDiagnostics& diagnostics, const ReplySegment& segment) {
    if (!segment.diagnostics || !segment.source) return std::nullopt;
    if (!diagnostics.delivery_consent_matches(*segment.diagnostics)) return std::nullopt;
    const auto& context = *segment.diagnostics;
    return job::JobDiagnostic{{context.session_id, context.exchange_id, context.delivery_id,
                               std::string(conversation::reply_trigger_text(segment.source->trigger))},
                              "delivery"};
}

// The request of a dispatched reply: a later action's as it was made, else a
// new one.
Task<Result<job::VideoRequest>> reply_request(Context* ctx, ReplySegment segment, std::string request_id) {
    if (segment.prepared) co_return segment.prepared->request;
    std::optional<std::string> exchange;
    if (segment.source) exchange = segment.source->exchange_id;
    auto build = [ctx, request_id, exchange] { return build_later_video_request(*ctx, request_id, exchange, false); };
    auto built = co_await blocking(ctx->runtime.blocking_executor(), std::move(build));
    job::VideoRequest request = CO_TRY(built);
    request.diagnostic = request_diagnostic(ctx->conversation.replies().diagnostics(), segment);
    co_return request;
}

using SteadyTime = std::chrono::steady_clock::time_point;

double steady_ms_between(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The operation's details as its summary reports them.
json generation_detail(const ReplySegment& segment, SteadyTime started) {
    return json{{"timeoutMs", std::chrono::milliseconds(kOperationLimit).count()},
                {"parentId", segment.parent ? json(segment.parent->turn_id) : json(nullptr)},
                {"replyQueueMs", steady_ms_between(segment.enqueued_at, started)}};
}

// A stream made for a reply that newer state has replaced meanwhile is
// given back to the service, and the reply counts as failed.
video_reply::GenerationResult superseded_or(Replies& replies, const std::string& request_id,
                                            video_reply::GenerationResult result) {
    if (!result) return result;
    auto current = replies.companion().read();
    if (current && current->request_id == request_id) return result;
    replies.effects().release_reply_stream(*result);
    const auto text = current ? kSuperseded : kStateReadFailed;
    return std::unexpected(job::JobFailure{job::JobError::failed, std::string(text)});
}

// The job's step: the key stays in the queue's pending slot while the service
// may hold the request, so that a reply given up meanwhile cancels it. A
// stream the job names is reported as the delivery's stage at once, even
// when newer state then takes the reply's place.
Task<video_reply::GenerationResult> follow_reply_job(Context* ctx, ReplySegment segment, std::string key,
                                                     job::VideoRequest body, SteadyTime started) {
    auto& replies = ctx->conversation.replies();
    const std::string request = body.request_id;
    {
        auto queue = replies.reply_queue().lock_ignoring_poison();
        queue->pending_request = key;
    }
    job::JobWait wait;
    wait.cut_at = started + kOperationLimit;
    wait.cut_text = operation_timeout_text();
    video_reply::GenerationResult result = std::unexpected(job::JobFailure{});
    auto service = ctx->conversation.service();
    if (!service) {
        result = std::unexpected(job::JobFailure{job::JobError::failed, std::string(job::kNoServiceConfigured)});
    } else {
        auto made = co_await job::request_video_job(std::move(service), key, std::move(body), std::move(wait));
        if (made) {
            replies.report_stream_ready(segment);
            result = std::move(*made);
        } else {
            result = std::unexpected(std::move(made).error());
        }
    }
    {
        auto queue = replies.reply_queue().lock_ignoring_poison();
        if (queue->pending_request == key) queue->pending_request.reset();
    }
    co_return superseded_or(replies, request, std::move(result));
}

Task<void> generation_to_ready(Context* ctx, ReplySegment segment, std::string request_id) {
    // The dispatch that starts this task holds the reply queue's lock, and a
    // task spawned from a runtime thread starts on that very thread: go round
    // the executor once, so the dispatch has let the queue go before this
    // task takes it (else the thread waits on itself for good).
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    auto& replies = ctx->conversation.replies();
    const auto started = replies.clocks().monotonic();
    // A task dropped before its end leaves the summary "cancelled" behind.
    auto operation = log::start_operation(replies.logger(), LogModule::generation, request_id, "generation_to_ready");
    json detail = generation_detail(segment, started);
    operation->set_detail(detail);
    operation->enter_stage("prepareMs");
    // A later action's video is asked for again under the key it was made
    // with: the service answers with the job it already made.
    std::string key = segment.prepared ? segment.prepared->idempotency_key : replies.clocks().new_id();
    auto request = co_await reply_request(ctx, segment, request_id);
    video_reply::GenerationResult result = std::unexpected(job::JobFailure{});
    if (!request) {
        result = std::unexpected(job::JobFailure{job::JobError::failed, request.error()});
    } else {
        detail["later"] = request->later;
        operation->set_detail(detail);
        operation->enter_stage("accountVideoJobMs");
        result = co_await follow_reply_job(ctx, segment, std::move(key), std::move(*request), started);
    }
    if (segment.parent) {
        detail["turnToGenerationFinishedMs"] = steady_ms_between(segment.parent->started, replies.clocks().monotonic());
        operation->set_detail(detail);
    }
    const char* status = result ? "success" : result.error().kind == job::JobError::cut ? "timeout" : "error";
    operation->finish_operation(status, result ? std::nullopt : std::optional<std::string>(result.error().text));
    if (!video_reply::settle_generation(replies, request_id, std::move(result), started)) co_return;
    auto watchdog = video_reply::playback_ack_watchdog(replies, request_id, ctx->conversation.tunables().ack_look);
    spawn(ctx->runtime.executor(), std::move(watchdog), "playback_ack_watchdog");
}

void log_later(const log::Logger& logger, LogLevel level, std::string_view event, const std::string& request_id,
               json data) {
    conversation::log_event(logger, LogModule::generation, level, event, request_id, std::move(data));
}

// A later action's video, made while the reply before it plays; once ready it
// joins the queue as a reply of its own.
Task<void> prepare_later_video(Context* ctx, ReplySource source, std::string request_id, std::string key,
                               job::VideoRequest request, std::string text) {
    // Started by the router while it holds the reply queue (see above).
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    auto& replies = ctx->conversation.replies();
    const auto started = replies.clocks().monotonic();
    std::expected<std::string, job::JobFailure> made =
        std::unexpected(job::JobFailure{job::JobError::failed, std::string(job::kNoServiceConfigured)});
    if (auto service = ctx->conversation.service()) {
        job::JobWait wait;
        made = co_await job::request_video_job(std::move(service), key, request, std::move(wait));
    }
    const double elapsed = steady_ms_between(started, replies.clocks().monotonic());

    auto queue = replies.reply_queue().lock_ignoring_poison();
    // Cancelled after its video came back and before this took the queue:
    // the cancel logged it, and the slot may hold a newer action's task.
    if (!queue->later || queue->later->request_id != request_id) co_return;
    queue->later.reset();
    if (!made) {
        log_later(replies.logger(), LogLevel::error, "later_failed", request_id,
                  json{{"stage", "generation"},
                       {"exchangeId", source.exchange_id},
                       {"elapsedMs", elapsed},
                       {"error", made.error().text}});
        co_return;
    }
    log_later(replies.logger(), LogLevel::info, "later_ready", request_id,
              json{{"exchangeId", source.exchange_id}, {"elapsedMs", elapsed}});
    ReplySegment segment;
    segment.source = std::move(source);
    segment.prepared = reply_queue::PreparedRequest{request_id, std::move(key), std::move(request)};
    segment.enqueued_at = replies.clocks().monotonic();
    auto queued = reply_queue::push_reply_segment(*queue, std::move(text), std::move(segment), false);
    if (queued) queued = replies.dispatch_reply_segment(*queue);
    if (!queued)
        log_later(replies.logger(), LogLevel::error, "later_failed", request_id,
                  json{{"stage", "queue"}, {"error", queued.error()}});
}

bool names_service_stream(std::string_view key) {
    return !key.empty() && !key.starts_with("character/") && !key.starts_with("material/");
}

}  // namespace

TaskHandle start_generation(Context& ctx, ReplySegment segment, std::string request_id) {
    return spawn(ctx.runtime.executor(), generation_to_ready(&ctx, std::move(segment), std::move(request_id)),
                 "generation_to_ready");
}

void prepare_later_action(Context& ctx, ReplyQueue& queue, const ReplySource& source,
                          const conversation::turn_events::LaterAction& later) {
    auto& replies = ctx.conversation.replies();
    const std::string request_id = replies.clocks().new_id();
    auto request = build_later_video_request(ctx, request_id, source.exchange_id, true);
    if (!request) {
        log_later(replies.logger(), LogLevel::error, "later_failed", request_id,
                  json{{"stage", "request"}, {"exchangeId", source.exchange_id}, {"error", request.error()}});
        return;
    }
    const std::string character = request->character_id;
    log_later(replies.logger(), LogLevel::info, "later_preparing", request_id,
              json{{"exchangeId", source.exchange_id}, {"characterId", character}, {"action", later.action}});
    auto task = prepare_later_video(&ctx, source, request_id, replies.clocks().new_id(), std::move(*request),
                                    later.text.value_or(later.action));
    queue.later = reply_queue::LaterPreparation{
        character, later.action, spawn(ctx.runtime.executor(), std::move(task), "prepare_later_video"), request_id};
}

void release_reply_stream(Context& ctx, std::string key) {
    if (!names_service_stream(key)) return;
    auto task = cancel_video_stream(ctx.conversation.service(), ctx.core.logger, std::move(key));
    spawn(ctx.runtime.executor(), std::move(task), "cancel_video_stream");
}

// A reply given up: its video request and its stream are cancelled at the
// service, its generation stops.
void stop_reply_stream(Context& ctx, ReplyQueue& queue) {
    if (auto pending = std::exchange(queue.pending_request, std::nullopt)) {
        auto task = cancel_video_request(ctx.conversation.service(), ctx.core.logger, std::move(*pending));
        spawn(ctx.runtime.executor(), std::move(task), "cancel_video_request");
    }
    std::optional<std::string> stream;
    if (auto state = ctx.core.state.lock()) stream = (*state)->clip.stream;
    if (stream) release_reply_stream(ctx, std::move(*stream));
    std::exchange(queue.generation, TaskHandle()).abort();
}

std::string operation_timeout_text() {
    return "等待生成超过 " + std::to_string(kOperationLimit.count()) + " 秒，当前视频会继续播放。";
}

Task<void> cancel_video_stream(net::ServiceHandle service, log::Logger logger, std::string key) {
    // The parsed parts are views into the path: it lives as long as they do.
    const std::string playlist = key + "/index.m3u8";
    auto parsed = capture::parse_stream_path(playlist);
    if (!parsed) {
        log_cancel_failure(logger, key, parsed.error());
        co_return;
    }
    const std::string path = "/api/video/jobs/" + std::string(parsed->job) + "/cancel";
    auto error = co_await post_cancel(std::move(service), path, kStreamCancelFailed, "取消视频流返回 HTTP ");
    log_cancel_failure(logger, key, error);
}

Task<void> cancel_video_request(net::ServiceHandle service, log::Logger logger, std::string idempotency_key) {
    const std::string path = "/api/video/requests/" + idempotency_key + "/cancel";
    auto error = co_await post_cancel(std::move(service), path, kRequestCancelFailed, "取消视频请求返回 HTTP ");
    log_cancel_failure(logger, idempotency_key, error);
}

Result<> reply_playback_started_command(const commands::Call& call, std::string request_id) {
    return video_reply::playback_started(call.context<Context>().conversation.replies(), call.label, request_id);
}

Result<> reply_playback_finished_command(const commands::Call& call, std::string request_id, bool failed) {
    auto& ctx = call.context<Context>();
    return video_reply::playback_finished(ctx.conversation.replies(), call.label, request_id, failed);
}

}  // namespace tulv::conversation::video_generation
