// Stands for the SDK's <notify.h>: the Darwin notify calls the backend makes.
#pragma once

#include <dispatch/dispatch.h>
#include <stdint.h>

#define NOTIFY_STATUS_OK 0
#define NOTIFY_STATUS_INVALID_NAME 1
#define NOTIFY_STATUS_INVALID_TOKEN 2
#define NOTIFY_STATUS_FAILED 1000000

#ifdef __BLOCKS__
typedef void (^notify_handler_t)(int token);
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Every post of `name` submits `handler` to `queue`, with the registration's token, until the
// token is cancelled. The service keeps its own copy of the handler and an owner of the queue
// until then.
#ifdef __BLOCKS__
uint32_t notify_register_dispatch(const char* name, int* out_token, dispatch_queue_t queue,
                                  notify_handler_t handler);
#endif
uint32_t notify_get_state(int token, uint64_t* state);
uint32_t notify_cancel(int token);
uint32_t notify_post(const char* name);

#ifdef __cplusplus
} // extern "C"
#endif
