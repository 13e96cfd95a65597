// The records the subsystems' commands receive: each subsystem declares one
// (`<folder>::Context`, its `context.h`) holding exactly the parts its
// commands and tasks use; the application makes them at start-up and
// registers them here, and a handler takes its own with
// `call.context<pet::Context>()`. A record is found by its type, so a
// subsystem cannot reach another's record by mistake, and a test registers
// only the records of what it tests.
#pragma once

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>

namespace tulv::commands {

class Contexts {
public:
    // Registers `context` (not owned: the application keeps it alive for as
    // long as any command runs). A second record of one type replaces the first.
    template <class T>
    void add(T& context) {
        m_records[key<T>()] = &context;
    }

    // The record of type T. Asking for one nobody registered is a wiring
    // mistake of the program, not something a window can cause.
    template <class T>
    T& get() const {
        const auto found = m_records.find(key<T>());
        if (found == m_records.end())
            throw std::logic_error(std::string("no command context registered for ") + typeid(T).name());
        return *static_cast<T*>(found->second);
    }

private:
    // One address per type for the whole program: the function is inline.
    template <class T>
    static const void* key() {
        static const char tag = 0;
        return &tag;
    }

    std::unordered_map<const void*, void*> m_records;
};

}  // namespace tulv::commands
