/* The keyboard and mouse hook library.
 *
 * Instead of a system-wide low-level hook it watches the input of the
 * application that loads it: every key and mouse event that the application
 * receives is converted into the low-level event record of the Windows hooks
 * (virtual-key code, extended flag, scan code, released bit, millisecond
 * time) and handed to the callback synchronously, on the thread that enabled
 * the hook (the application's GUI thread), before the application sees it.
 * When the callback leaves the block flag set, the application never sees the
 * event.
 *
 * The functions must be called on the GUI thread of a running Qt application;
 * without one, enabling fails (returns 0) and nothing is delivered.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuenlibKeyboardEvent {
    uint32_t vkCode;
    uint32_t scanCode;
    uint32_t flags; /* bit 0 extended key, bit 7 released */
    uint32_t time;  /* milliseconds */
    uint32_t dwExtraInfo;
} QuenlibKeyboardEvent;

typedef struct QuenlibMouseEvent {
    int32_t x; /* screen position */
    int32_t y;
    uint32_t mouseData; /* high word: wheel delta, or extra button 1 / 2 */
    uint32_t flags;
    uint32_t time;
    uint32_t dwExtraInfo;
} QuenlibMouseEvent;

/* Hook codes and messages passed to the callbacks. */
enum {
    QUENLIB_HC_ACTION = 0,
    QUENLIB_WM_KEYDOWN = 0x0100,
    QUENLIB_WM_KEYUP = 0x0101,
    QUENLIB_WM_SYSKEYDOWN = 0x0104,
    QUENLIB_WM_SYSKEYUP = 0x0105,
    QUENLIB_WM_MOUSEMOVE = 0x0200,
    QUENLIB_WM_LBUTTONDOWN = 0x0201,
    QUENLIB_WM_LBUTTONUP = 0x0202,
    QUENLIB_WM_RBUTTONDOWN = 0x0204,
    QUENLIB_WM_RBUTTONUP = 0x0205,
    QUENLIB_WM_MBUTTONDOWN = 0x0207,
    QUENLIB_WM_MBUTTONUP = 0x0208,
    QUENLIB_WM_MOUSEWHEEL = 0x020A,
    QUENLIB_WM_XBUTTONDOWN = 0x020B,
    QUENLIB_WM_XBUTTONUP = 0x020C,
    QUENLIB_WM_MOUSEHWHEEL = 0x020E,
};

typedef void (*QuenlibKeyboardProc)(void* context, int32_t code, uint32_t message,
                                    QuenlibKeyboardEvent* event, uint8_t* blocked);
typedef void (*QuenlibMouseProc)(void* context, int32_t code, uint32_t message,
                                 QuenlibMouseEvent* event, uint8_t* blocked);

#define QUENLIB_API __attribute__((visibility("default")))

/* Replaces any keyboard hook enabled before. reserved must be 0. Returns 1 on
 * success. */
QUENLIB_API int32_t EnableKeyboardHook(QuenlibKeyboardProc proc, void* context, int32_t reserved);
/* Stops the keyboard callbacks; harmless when none is active. */
QUENLIB_API int32_t DisableKeyboardHook(void);
QUENLIB_API int32_t EnableMouseHook(QuenlibMouseProc proc, void* context, int32_t reserved);
QUENLIB_API int32_t DisableMouseHook(void);

#ifdef __cplusplus
}
#endif
