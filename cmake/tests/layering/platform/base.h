/*
 * Declares platformBase for code in the platform and skin folders.
 */
#pragma once
int platformBase();
