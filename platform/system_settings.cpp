#include "platform/system_settings.h"
