// Stands for the SDK's <mach/boolean.h>: the truth type of the Mach-era C interfaces.
#pragma once

// An int on Apple silicon (an unsigned int on Intel Macs); callers only test it against zero.
typedef int boolean_t;
