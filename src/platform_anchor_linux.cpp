// Keeps the platform library non-empty while it has no other implementation.
namespace tulv::platform { void anchor() {} }
