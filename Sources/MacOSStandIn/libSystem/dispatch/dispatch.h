// Stands for the SDK's <dispatch/dispatch.h>: the serial queue the backend hands the notify
// service. Foundation includes it too, as on a Mac.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
// Objects are made and freed by the library only.
struct dispatch_object_s {
protected:
    dispatch_object_s() = default;
    ~dispatch_object_s() = default;
};
struct dispatch_queue_s : dispatch_object_s {
protected:
    dispatch_queue_s() = default;
    ~dispatch_queue_s() = default;
};
typedef dispatch_object_s* dispatch_object_t;
#else
// Any dispatch object converts to it, as to the SDK's union of them.
typedef void* dispatch_object_t;
#endif
typedef struct dispatch_queue_s* dispatch_queue_t;
typedef struct dispatch_queue_attr_s* dispatch_queue_attr_t;

#define DISPATCH_QUEUE_SERIAL NULL

#ifdef __cplusplus
extern "C" {
#endif

// A serial queue, to be released with dispatch_release.
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
void dispatch_release(dispatch_object_t object);

#ifdef __cplusplus
} // extern "C"
#endif
