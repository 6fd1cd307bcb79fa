// The module's export, by its plain name with C linkage.
#pragma once

#if defined(_WIN32)
#define PLUGIN_EXPORT __declspec(dllexport)
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

// Hands out the global object; all set-up already ran when the module loaded.
extern "C" PLUGIN_EXPORT void* Plugin_Init();
