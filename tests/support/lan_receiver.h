// The Python receiver of tests/support/lan_peer.py on 127.0.0.1 with a
// certificate of the test's own (fresh P-256 key, self-signed, optionally
// expired), answering as its script says and reporting what it saw.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/line_child.h"
#include "support/test_helpers.h"

namespace tulv::testing {

struct TestCertificate {
    std::string fingerprint;  // lower-case hex SHA-256 of the DER form
    std::filesystem::path cert_pem;
    std::filesystem::path key_pem;
};

// Written into `folder`; `expired` dates it 2001 to 2002.
TestCertificate make_test_certificate(const std::filesystem::path& folder, bool expired = false);

class LanReceiver {
public:
    LanReceiver(const TestCertificate& certificate, const nlohmann::json& script);
    std::uint16_t port() const { return m_port; }
    // The next report, whatever it says, or none within `limit`.
    std::optional<nlohmann::json> next(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The value of the next report whose key is `key` ("request", "body",
    // ...); reports of other kinds before it are passed over.
    std::optional<nlohmann::json> next_of(const std::string& key,
                                          std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    LineChild m_child;
    std::uint16_t m_port = 0;
};

}  // namespace tulv::testing
