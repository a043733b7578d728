#import "MacPlatform/ObjCExceptionBoundary.h"

#import <Foundation/Foundation.h>

int HalcyraRunCatchingObjCException(void (*body)(void* context), void* context, void** exception) {
    @try {
        body(context);
        return 1;
    } @catch (id raised) {
        if (exception != NULL) {
            *exception = (void*)raised;
        }
        return 0;
    }
}
