// The platform's HTTP clients as the installs' client maker, on the
// runtime's executor. Only programs that link the platform's client (the
// start-up, the tests, the benchmarks) use it: the core library has none.
#pragma once

#include <memory>
#include <utility>

#include "base/async.h"
#include "base/result.h"
#include "components/components.h"
#include "net/http_client.h"

namespace tulv::components {

class RuntimeClients final : public ClientMaker {
public:
    explicit RuntimeClients(Executor executor) : m_executor(std::move(executor)) {}
    Result<std::shared_ptr<net::Client>> make_client(const net::ClientConfig& config) const override {
        return net::make_client(m_executor, config);
    }

private:
    Executor m_executor;
};

}  // namespace tulv::components
