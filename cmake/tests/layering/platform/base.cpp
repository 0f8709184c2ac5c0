/*
 * Defines platformBase, which always returns 1, for the layering check.
 */
#include "platform/base.h"
int platformBase() {
    return 1;
}
