// The development engine's CPU back end: it only answers its registration.

extern "C" __attribute__((visibility("default"))) int ggml_backend_cpu_reg() { return 1; }
