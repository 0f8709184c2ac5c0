/*
 * Declares skinWidget, the entry point that both skin sources define.
 */
#pragma once
int skinWidget();
