#include "diagnostics/delivery_reports.h"

#include <array>
#include <boost/asio/post.hpp>

#include "base/record_json.h"
#include "base/read_file.h"
#include "conversation/delivery.h"
#include "diagnostics/context.h"
#include "net/gateway.h"

namespace tulv::diagnostics::delivery {
namespace {

using nlohmann::json;
using conversation::DeliveryState;

constexpr std::size_t kConsentLimit = 65'536;

const Grant* grant_of(const conversation::reply_queue::ReplyDiagnostics& context) {
    return dynamic_cast<const Grant*>(context.consent.get());
}

}  // namespace

BOOST_DESCRIBE_STRUCT(Consent, (), (enabled, endpoint, account_id, authorization))
constexpr record::Rules json_rules(const Consent*) { return {.naming = record::Naming::camel_case}; }

Result<Consent> parse_consent(std::string_view text) {
    auto consent = record::read_json<Consent>(text);
    if (!consent) return fail(std::string(kConsentCorrupt));
    return consent;
}

Result<Consent> read_delivery_consent(const std::filesystem::path& data_dir) {
    const auto bytes = read_file_if_present(data_dir / kConsentFile, kConsentLimit);
    if (!bytes) return fail(std::string(kConsentUnreadable));
    if (!*bytes) return Consent{};
    return parse_consent(**bytes);
}

Result<std::optional<ConsentCredentials>> consent_credentials(const Consent& consent, const Sources& sources) {
    using Out = std::optional<ConsentCredentials>;
    if (!consent.enabled) return Out();
    const auto base = TRY(sources.facts.consent_base_url());
    if (!base) return Out();
    const auto signed_in = TRY(sources.facts.consent_sign_in());
    if (!signed_in) return Out();
    auto token = TRY(net::gateway::check_token(signed_in->token));
    if (!TRY(sources.facts.consent_route_known(consent.endpoint))) return Out();
    if (consent.account_id != signed_in->account_id) return Out();
    return Out(ConsentCredentials{*base, std::move(token)});
}

bool delivery_consent_matches(std::string_view authorization, const Sources& sources) {
    const auto consent = read_delivery_consent(sources.data_dir);
    if (!consent || consent->authorization != authorization) return false;
    const auto credentials = consent_credentials(*consent, sources);
    return credentials && credentials->has_value();
}

Result<std::optional<conversation::reply_queue::ReplyDiagnostics>> open_delivery_context(const Sources& sources,
                                                                            std::string session_id,
                                                                            std::string exchange_id,
                                                                            std::string delivery_id) {
    using Out = std::optional<conversation::reply_queue::ReplyDiagnostics>;
    const auto consent = TRY(read_delivery_consent(sources.data_dir));
    if (!TRY(consent_credentials(consent, sources))) return Out();
    auto grant = std::make_shared<const Grant>(consent.authorization, std::make_shared<Guarded<ReportState>>());
    return Out(conversation::reply_queue::ReplyDiagnostics{
        {std::move(session_id), std::move(exchange_id), std::move(delivery_id), std::string()}, std::move(grant)});
}

std::optional<Report> record_change(const conversation::reply_queue::ReplyDiagnostics& context, std::atomic<std::uint64_t>& counter,
                                    std::string_view character_id, DeliveryState state,
                                    std::optional<std::string_view> stage, std::optional<std::string_view> reason) {
    const Grant* grant = grant_of(context);
    if (!grant || !grant->report || !context.delivery_id || context.delivery_id->empty()) return std::nullopt;
    std::string kept_stage;
    std::uint64_t sequence = 0;
    {
        auto report = grant->report->lock();
        if (!report || (*report)->closed) return std::nullopt;
        if (stage) (*report)->stage = std::string(*stage);
        kept_stage = (*report)->stage;
        if (conversation::delivery::is_final(state)) (*report)->closed = true;
        sequence = counter.fetch_add(1) + 1;
    }
    json body{{"characterId", character_id},
              {"context",
               {{"consent", "delivery"},
                {"sessionId", context.session_id},
                {"exchangeId", context.exchange_id},
                {"deliveryId", *context.delivery_id},
                {"trigger", context.trigger}}},
              {"reason", reason ? json(*reason) : json(nullptr)},
              {"sequence", sequence},
              {"stage", kept_stage},
              {"state", conversation::delivery_state_text(state)}};
    return Report{grant->authorization, *context.delivery_id, sequence, std::move(body)};
}

std::optional<Report> record_consented_change(const Sources& sources,
                                              const conversation::reply_queue::ReplyDiagnostics& context,
                                              std::atomic<std::uint64_t>& counter, std::string_view character_id,
                                              DeliveryState state, std::optional<std::string_view> stage,
                                              std::optional<std::string_view> reason) {
    const Grant* grant = grant_of(context);
    if (!grant || !delivery_consent_matches(grant->authorization, sources)) return std::nullopt;
    return record_change(context, counter, character_id, state, stage, reason);
}

Task<void> send_delivery_report(Sender sender, Report report) {
    // A grant replaced meanwhile is no failure; a consent that broke is.
    const auto failed = [&](std::string message) {
        sender.out.delivery_report_failed(report.delivery_id,
                                          json{{"error", std::move(message)}, {"sequence", report.sequence}});
    };
    const auto consent = read_delivery_consent(sender.sources.data_dir);
    if (!consent) co_return failed(consent.error());
    if (consent->authorization != report.authorization) co_return;
    const auto credentials = consent_credentials(*consent, sender.sources);
    if (!credentials) co_return failed(credentials.error());
    if (!*credentials) co_return;
    std::string url = (*credentials)->base_url + std::string(kDeliveriesPath);
    std::string token = (*credentials)->token;
    const auto status =
        co_await sender.out.post_delivery_report(std::move(url), std::move(token), std::move(report.body));
    if (!status) co_return failed(std::string(kSendFailed));
    if (*status >= 200 && *status <= 299) co_return;
    failed("播放诊断返回 HTTP " + std::to_string(*status) + "。");
}

// ---- The conversation's calls ----

Result<std::optional<conversation::reply_queue::ReplyDiagnostics>> open_delivery_context(Context& ctx, std::string exchange_id,
                                                                            std::string delivery_id) {
    return open_delivery_context(ctx.delivery_sender.sources, ctx.delivery_session_id, std::move(exchange_id),
                                 std::move(delivery_id));
}

void record_delivery_diagnostic(Context& ctx, const conversation::reply_queue::ReplyDiagnostics& context,
                                std::string_view character_id, DeliveryState state,
                                std::optional<std::string_view> stage, std::optional<std::string_view> reason) {
    const auto owned = [](std::optional<std::string_view> text) {
        return text ? std::optional<std::string>(*text) : std::nullopt;
    };
    asio::post(ctx.delivery_order, [&ctx, context, character = std::string(character_id), state,
                                    stage = owned(stage), reason = owned(reason)] {
        auto report = record_consented_change(ctx.delivery_sender.sources, context, ctx.delivery_sequence, character,
                                              state, stage, reason);
        if (report) ctx.spawn(send_delivery_report(ctx.delivery_sender, std::move(*report)), "delivery_report");
    });
}

bool delivery_consent_matches(Context& ctx, const conversation::reply_queue::ReplyDiagnostics& context) {
    const Grant* grant = grant_of(context);
    return grant && delivery_consent_matches(grant->authorization, ctx.delivery_sender.sources);
}

}  // namespace tulv::diagnostics::delivery
