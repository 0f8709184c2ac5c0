/*
 * Defines skinWidget from skin code alone, always returning 2.
 */
#include "skin/widget.h"
int skinWidget() {
    return 2;
}
