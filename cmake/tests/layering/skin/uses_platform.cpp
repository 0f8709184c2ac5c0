/*
 * Defines skinWidget by returning platformBase's value, so skin code calls into platform code.
 */
#include "platform/base.h"
#include "skin/widget.h"
int skinWidget() {
    return platformBase();
}
