// The delivery diagnostics of a program without a consent file: no context,
// nothing recorded, no consent. A test overrides what it watches.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "conversation/delivery.h"
#include "conversation/replies.h"

namespace tulv::testing {

struct NoDeliveryDiagnostics : conversation::DeliveryDiagnostics {
    Result<std::optional<conversation::ReplyDiagnostics>> diagnostics_context(const std::string&,
                                                                              const std::string&) override {
        return std::optional<conversation::ReplyDiagnostics>();
    }
    void record_diagnostic(const conversation::ReplyDiagnostics&, std::string_view, std::string_view,
                           conversation::DeliveryState, std::optional<std::string_view>,
                           std::optional<std::string_view>) override {}
    bool delivery_consent_matches(const conversation::ReplyDiagnostics&) override { return false; }
};

}  // namespace tulv::testing
