/* libubo: reaches a TCP server through the relay network.
 *
 * ubo_connect returns a port on 127.0.0.1; the one TCP connection the caller
 * then opens to it is tunnelled to host:port through the relay nodes.
 * All three calls may be made from any thread. */
#ifndef UBO_H
#define UBO_H

#if defined(UBO_BUILDING)
#define UBO_API __attribute__((visibility("default")))
#else
#define UBO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The local port (1..65535) of a listener that tunnels to host:port (the low
 * 16 bits of `port` are used), or -1. */
UBO_API int ubo_connect(const char* host, int port, const char* app);

/* The number of relay-node sessions that are ready. */
UBO_API int ubo_getnodecount(void);

/* Fills `buf` (at least 64 bytes) with the address text the relay nodes
 * reported for this machine, NUL-padded (all zero until one has); returns 0,
 * or -1 when the library could not start. */
UBO_API int ubo_getlocaladdr(char* buf);

#ifdef __cplusplus
}
#endif

#endif
