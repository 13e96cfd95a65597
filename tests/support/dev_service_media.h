// The development service's media host: an unsigned, CDN-like
// `GET /media/{objectId}` that answers the bytes put there, and per object a
// scripted fault: a status (403, 404, 500...), a delay before the answer, a
// body cut after some bytes, or a redirect, for every request or only for
// the next few (after which the object is served as put). A request with an
// `Origin` (a page's picture asked for with CORS) is allowed that origin.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "dev_service.h"

namespace tulv::testing {

struct DevMediaFault {
    // Answered instead of the bytes when set.
    std::optional<unsigned> status;
    std::chrono::milliseconds delay{0};
    // The full length is announced, only this many bytes are sent.
    std::optional<std::size_t> cut_after;
    // 302 to this address.
    std::optional<std::string> redirect;
    // Served without `Access-Control-Allow-Origin`: a page may show the
    // bytes as a picture but not read its pixels.
    bool without_origin = false;
    // Only this many requests meet the fault; none: every request.
    std::optional<std::size_t> times;

    static DevMediaFault answer(unsigned status);
    static DevMediaFault delayed(std::chrono::milliseconds delay);
    static DevMediaFault cut(std::size_t after);
    static DevMediaFault redirect_to(std::string address);
    static DevMediaFault no_origin();
    // The same fault for the next `count` requests only.
    DevMediaFault only(std::size_t count) &&;
};

class DevMedia {
public:
    void put(std::string id, std::string bytes);
    void set_fault(std::string id, DevMediaFault fault);

    // The handler of GET /media/*: 404 for an id never put.
    DevReply serve(const DevRequest& request) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_objects;
    // Mutable: serving counts down the faults limited to a few requests.
    mutable std::map<std::string, DevMediaFault, std::less<>> m_faults;
};

}  // namespace tulv::testing
