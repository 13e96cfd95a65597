// The log cleaner on arbitrary text, alone and inside a record: it must never
// crash, and the result must stay within its limits.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "log/clean.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!tulv::utf8::is_valid(text)) return 0;  // log data arrives as valid JSON text
    nlohmann::json record = {{"data", {{"message", text}, {"token", text}}}};
    const auto cleaned = tulv::log::clean_log_value(record, 0);
    if (cleaned["data"]["token"] != "[已隐藏]") std::abort();
    const auto& message = cleaned["data"]["message"];
    if (message.is_string() && tulv::utf8::length(message.get<std::string>()) > tulv::log::kMaxChars + 6)
        std::abort();
    return 0;
}
