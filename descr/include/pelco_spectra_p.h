/*
 * pelco_spectra_p.h - host interface of the Pelco Spectra P-protocol
 * camera-control driver.
 *
 * A host loads the library (pelco_spectra_p.dll, libpelco_spectra_p.so),
 * creates one instance per camera with zevdll_init and passes user actions
 * to it. Every action becomes one or two 8-byte P-protocol frames, handed to
 * the host's SendCallback before the call returns, for transmission on the
 * RS-485 line (4800 baud, 8N1). The driver keeps no thread, timer or
 * connection and reads nothing back.
 *
 * Usable from C (C89 on) and C++ (C++98 on). All functions are safe to call
 * from any thread; calls on different instances may run concurrently, calls
 * on one instance must not. A host that links the library calls the
 * functions by name; one that loads it at run time resolves them by name
 * into the zevdll_*_fn pointer types below (docs/host-guide.md shows both).
 */
#ifndef PELCO_SPECTRA_P_H
#define PELCO_SPECTRA_P_H

#include <stdint.h>

/* Calling convention of every exported function and of SendCallback.
 * Explicit so that 32-bit Windows hosts built with another default agree. */
#if defined(_WIN32) && !defined(_WIN64)
#define ZEVDLL_CALL __cdecl
#else
#define ZEVDLL_CALL
#endif

/* Export macro. On Windows the module-definition file names the exports, so
 * the build needs no attribute; consumers import. Elsewhere only these
 * functions are visible from the shared library. */
#if defined(_WIN32)
#if defined(ZEVDLL_BUILDING) || defined(ZEVDLL_STATIC)
#define ZEVDLL_API
#else
#define ZEVDLL_API __declspec(dllimport)
#endif
#elif defined(ZEVDLL_BUILDING) && defined(__GNUC__)
#define ZEVDLL_API __attribute__((visibility("default")))
#else
#define ZEVDLL_API
#endif

/* The functions throw nothing. C++11 and later say so; C++98 and C have no
 * way to (MSVC reports its standard in _MSVC_LANG, not __cplusplus). */
#if defined(__cplusplus) &&                                                    \
    (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
#define ZEVDLL_NOEXCEPT noexcept
#else
#define ZEVDLL_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of zevdll_movePtz and zevdll_execute, the only functions that
 * return one. On any result other than ZEVDLL_OK nothing was sent. */
#define ZEVDLL_OK 0
#define ZEVDLL_UNRECOGNISED (-1) /* command number not recognised */
#define ZEVDLL_OUT_OF_RANGE (-2) /* value out of range, or a null instance */

/* Command numbers that zevdll_execute recognises. 32, 33 and 104 are
 * accepted and do nothing. */
#define ZEVDLL_CMD_FOCUS 19        /* value < 0 far, > 0 near, 0 stop */
#define ZEVDLL_CMD_IRIS 20         /* value < 0 open, > 0 close, 0 stop */
#define ZEVDLL_CMD_GOTO_PRESET 102 /* value 1..256 */
#define ZEVDLL_CMD_SET_PRESET 103  /* value 1..256 */

/* One camera's driver instance; opaque to hosts. */
typedef struct DriverInstance DriverInstance;

/* The host's transmit function. Called with the context given to
 * zevdll_init, the frame's bytes and their count (always 8). The bytes live
 * in the driver's stack buffer and are valid only during the call: copy them
 * to keep them. The result is ignored. */
typedef int32_t(ZEVDLL_CALL *SendCallback)(void *sendContext,
                                           const uint8_t *bytes, int32_t count);

/* Each function below is followed by its pointer type, zevdll_NAME_fn for
 * zevdll_NAME, for hosts that load the library at run time and resolve the
 * functions by their exported names (dlsym, GetProcAddress). The pointer
 * types are declared without noexcept, so that they are the same type in
 * every language standard; a function's address converts to its type. */

/* Creates the instance for one camera. sendContext is passed back to every
 * sendCallback call; hostValueA and hostValueB are kept and never read.
 * settings is the camera's settings text, such as
 * "<parameter name='address'>1</parameter>", or null; the configured
 * address 1 is bus address 0x00. A null sendCallback creates an instance
 * that sends nothing. Sends nothing itself. Returns the instance, owned by
 * the caller until zevdll_release, or null when memory is exhausted. */
ZEVDLL_API DriverInstance *ZEVDLL_CALL
zevdll_init(void *sendContext, void *hostValueA, const char *settings,
            SendCallback sendCallback, void *hostValueB) ZEVDLL_NOEXCEPT;
typedef DriverInstance *(ZEVDLL_CALL *zevdll_init_fn)(void *sendContext,
                                                      void *hostValueA,
                                                      const char *settings,
                                                      SendCallback sendCallback,
                                                      void *hostValueB);

/* Frees the instance; sends nothing. A null instance is ignored. */
ZEVDLL_API void ZEVDLL_CALL zevdll_release(DriverInstance *instance)
    ZEVDLL_NOEXCEPT;
typedef void(ZEVDLL_CALL *zevdll_release_fn)(DriverInstance *instance);

/* The null-terminated list of model names: "Pelco Spectra P-Protocol".
 * The argument is ignored. Constant data owned by the library: do not
 * modify or free. */
ZEVDLL_API const char *const *ZEVDLL_CALL zevdll_getModelList(void *reserved)
    ZEVDLL_NOEXCEPT;
typedef const char *const *(ZEVDLL_CALL *zevdll_getModelList_fn)(
    void *reserved);

/* The capabilities document (presets, controls, the address parameter, the
 * ten buttons, the serial interface), the same for every model. The
 * argument is ignored. Constant data owned by the library. */
ZEVDLL_API const char *ZEVDLL_CALL zevdll_getCapabilities(const char *model)
    ZEVDLL_NOEXCEPT;
typedef const char *(ZEVDLL_CALL *zevdll_getCapabilities_fn)(const char *model);

/* The driver supplies no icons: always returns null. */
ZEVDLL_API const void *ZEVDLL_CALL
zevdll_getIcon(void *reserved, int32_t icon, void *reserved2) ZEVDLL_NOEXCEPT;
typedef const void *(ZEVDLL_CALL *zevdll_getIcon_fn)(void *reserved,
                                                     int32_t icon,
                                                     void *reserved2);

/* Continuous motion: pan > 0 right, < 0 left; tilt > 0 up, < 0 down, both
 * speeds in the host's unit; zoom > 0 tele, < 0 wide. Sends one frame; all
 * zeros stop everything. Every speed is accepted: one beyond the fastest
 * entry moves at the fastest. Returns ZEVDLL_OK, or ZEVDLL_OUT_OF_RANGE
 * when instance is null (then nothing is sent). */
ZEVDLL_API int32_t ZEVDLL_CALL zevdll_movePtz(DriverInstance *instance,
                                              int32_t pan, int32_t tilt,
                                              int32_t zoom) ZEVDLL_NOEXCEPT;
typedef int32_t(ZEVDLL_CALL *zevdll_movePtz_fn)(DriverInstance *instance,
                                                int32_t pan, int32_t tilt,
                                                int32_t zoom);

/* Numbered lens and preset commands (ZEVDLL_CMD_*). Returns ZEVDLL_OK,
 * ZEVDLL_UNRECOGNISED for an unknown command, or ZEVDLL_OUT_OF_RANGE for a
 * preset outside 1..256 and, whatever the command, when instance is null;
 * nothing is sent on error. */
ZEVDLL_API int32_t ZEVDLL_CALL zevdll_execute(DriverInstance *instance,
                                              int32_t command,
                                              int32_t value) ZEVDLL_NOEXCEPT;
typedef int32_t(ZEVDLL_CALL *zevdll_execute_fn)(DriverInstance *instance,
                                                int32_t command, int32_t value);

/* A press or release of a button declared in the capabilities document.
 * id is the button's id ("AUX1", "OPEN_MENU", "NORTH", ...), action is
 * "press" or "release"; both case-sensitive. Unknown ids and actions, and
 * a null instance, id or action, send nothing. */
ZEVDLL_API void ZEVDLL_CALL
zevdll_handleEvent(DriverInstance *instance, const char *id,
                   const char *action) ZEVDLL_NOEXCEPT;
typedef void(ZEVDLL_CALL *zevdll_handleEvent_fn)(DriverInstance *instance,
                                                 const char *id,
                                                 const char *action);

#ifdef __cplusplus
}
#endif

#endif /* PELCO_SPECTRA_P_H */
