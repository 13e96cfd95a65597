// The service the calls go to at this moment: none until the start-up sets
// it (when the route refresh begins, and never in tests that wire no
// service); the same one from then on. The application core owns the one
// slot; the records of the folders below the core hold it, and every call
// reads it anew. Any thread.
#pragma once

#include <memory>
#include <utility>

#include "base/guarded.h"

namespace tulv::net {

struct ServiceContext;

class ServiceSlot {
public:
    ServiceSlot() = default;
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    void set(std::shared_ptr<const ServiceContext> service) {
        // A shared pointer swapped whole cannot be left half-changed.
        *m_service.lock_ignoring_poison() = std::move(service);
    }
    std::shared_ptr<const ServiceContext> operator()() const { return *m_service.lock_ignoring_poison(); }

private:
    mutable Guarded<std::shared_ptr<const ServiceContext>> m_service;
};

}  // namespace tulv::net
