#include "dev_service_media.h"

namespace tulv::testing {

DevMediaFault DevMediaFault::answer(unsigned status) {
    DevMediaFault fault;
    fault.status = status;
    return fault;
}

DevMediaFault DevMediaFault::delayed(std::chrono::milliseconds delay) {
    DevMediaFault fault;
    fault.delay = delay;
    return fault;
}

DevMediaFault DevMediaFault::cut(std::size_t after) {
    DevMediaFault fault;
    fault.cut_after = after;
    return fault;
}

DevMediaFault DevMediaFault::redirect_to(std::string address) {
    DevMediaFault fault;
    fault.redirect = std::move(address);
    return fault;
}

DevMediaFault DevMediaFault::no_origin() {
    DevMediaFault fault;
    fault.without_origin = true;
    return fault;
}

DevMediaFault DevMediaFault::only(std::size_t count) && {
    times = count;
    return std::move(*this);
}

void DevMedia::put(std::string id, std::string bytes) {
    std::lock_guard lock(m_mutex);
    m_objects[std::move(id)] = std::move(bytes);
}

void DevMedia::set_fault(std::string id, DevMediaFault fault) {
    std::lock_guard lock(m_mutex);
    m_faults[std::move(id)] = std::move(fault);
}

DevReply DevMedia::serve(const DevRequest& request) const {
    constexpr std::string_view kPrefix = "/media/";
    const std::string_view id = std::string_view(request.path).substr(kPrefix.size());
    std::lock_guard lock(m_mutex);
    DevMediaFault fault;
    if (auto it = m_faults.find(id); it != m_faults.end()) {
        fault = it->second;
        if (it->second.times && (*it->second.times)-- <= 1) m_faults.erase(it);
    }
    DevReply reply;
    if (fault.redirect) {
        reply.status = 302;
        reply.headers.emplace_back("Location", *fault.redirect);
    } else if (fault.status) {
        reply = DevReply::text(*fault.status, "media fault");
    } else if (auto it = m_objects.find(id); it != m_objects.end()) {
        reply = DevReply::text(200, it->second, "application/octet-stream");
        reply.cut_after = fault.cut_after;
        if (const auto* origin = request.header("origin"); origin && !fault.without_origin)
            reply.headers.emplace_back("Access-Control-Allow-Origin", *origin);
    } else {
        reply = DevReply::text(404, "no such object");
    }
    reply.delay = fault.delay;
    return reply;
}

}  // namespace tulv::testing
