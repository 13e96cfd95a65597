// Set by the build (vite.config.ts): true in development builds, which carry
// the shell's diagnostics view and its test hooks.
declare const __TULV_DIAGNOSTICS__: boolean;
