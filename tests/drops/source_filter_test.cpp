// The server's source filter against real addresses: two network namespaces
// joined to this one by veth links, one in a private range (10.200.0.0/24),
// one outside every private range (198.18.0.0/24, kept for benchmarks). A
// peer of the first is served; one of the second is closed before any TLS.
// Network namespaces need root: elsewhere the case is skipped.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "drops/drop_server.h"
#include "support/drop_fixture.h"

namespace tulv::drops {
namespace {

using testing::DropFixture;

struct Net {
    std::string netns;
    std::string host_address;  // this side of the link, where the server listens
    std::string peer_address;  // inside the namespace
};

// The two namespaces, made for the case and removed after it (removing a
// namespace removes its end of the link, and with it the other end). Names
// carry the process id; leftovers of an earlier run are removed first, as
// their addresses would clash with these.
class Nets {
public:
    explicit Nets(std::initializer_list<Net> nets) : m_nets(nets) {
        std::string script = "for n in $(ip netns list | awk '/^tulv-src-/ {print $1}'); do ip netns del $n; done; set -e; ";
        int i = 0;
        for (auto& net : m_nets) {
            net.netns = "tulv-src-" + std::to_string(::getpid()) + "-" + std::to_string(i);
            const auto here = "tsh" + std::to_string(::getpid() % 100000) + std::to_string(i);
            const auto there = "tsp" + std::to_string(::getpid() % 100000) + std::to_string(i);
            script += "ip netns add " + net.netns + "; ip link add " + here + " type veth peer name " + there +
                      "; ip link set " + there + " netns " + net.netns + "; ip addr add " + net.host_address +
                      "/24 dev " + here + "; ip link set " + here + " up; ip -n " + net.netns + " addr add " +
                      net.peer_address + "/24 dev " + there + "; ip -n " + net.netns + " link set " + there +
                      " up; ip -n " + net.netns + " link set lo up; ";
            ++i;
        }
        // One shell for all of it: each fork of this sanitised process costs.
        m_ready = std::system(("sh -c \"" + script + "\" >/dev/null 2>&1").c_str()) == 0;
    }
    ~Nets() {
        std::string script;
        for (const auto& net : m_nets) script += "ip netns del " + net.netns + "; ";
        (void)std::system(("sh -c \"" + script + "\" >/dev/null 2>&1").c_str());
    }
    bool ready() const { return m_ready; }
    const std::vector<Net>& nets() const { return m_nets; }

private:
    std::vector<Net> m_nets;
    bool m_ready = false;
};

TEST(DropSourceFilter, APeerOfTheLocalNetworkIsServedAndOneOutsideIsClosedBeforeTls) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    Nets nets{{"", "10.200.0.1", "10.200.0.2"}, {"", "198.18.0.1", "198.18.0.2"}};
    if (!nets.ready()) GTEST_SKIP() << "this machine cannot make network namespaces";
    auto options = DropFixture::loopback();
    options.bind_address = "0.0.0.0";
    DropFixture f(options);

    const auto& inside = nets.nets()[0];
    const auto served = f.peer_in(inside.netns, inside.host_address, {"get", "/tulv/v1/info"});
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].value("status", 0), 200) << served[0];
    EXPECT_EQ(f.counts().refused, 0u);

    const auto& outside = nets.nets()[1];
    const auto closed = f.peer_in(outside.netns, outside.host_address, {"get", "/tulv/v1/info"});
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], (nlohmann::json{{"closed", true}}));
    EXPECT_EQ(f.counts().refused, 1u) << "refused by the filter, not by a deadline";
}

}  // namespace
}  // namespace tulv::drops
