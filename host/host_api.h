// Linkage and format-checking macros shared by every host declaration.
#pragma once

#if defined(_WIN32)
#if defined(BANK_HOST_BUILD)
#define HOST_API __declspec(dllexport)
#else
#define HOST_API __declspec(dllimport)
#endif
#else
#define HOST_API __attribute__((visibility("default")))
#endif

#if defined(__GNUC__)
// gnu_printf on MinGW: the host formats with a C99 printf, not msvcrt's.
#if defined(_WIN32)
#define HOST_PRINTF(format_index, first_arg) \
    __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define HOST_PRINTF(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#endif
#else
#define HOST_PRINTF(format_index, first_arg)
#endif
