// The components' owner by name, for headers that only hold a reference to
// it; components/components.h brings the install machinery with it.
#pragma once

namespace tulv::components {

class Components;

}  // namespace tulv::components
