// The button function menu of the main window: its look and its items.
#pragma once

class TuiMenuEx;

// Sets the look of the main window's function menu: custom parameters, dark
// gradient rows with a red row under the pointer, white text, red arrows,
// rows 20 high, item width 400, no check boxes and no selected look.
void ApplyButtonFunctionMenuParams(TuiMenuEx& menu);

// Replaces the menu's items by the button functions: "Left Click" (1) ..
// "Disabled" (17), "Macro Keys" (14) with "Macro Manager" (1401) and
// "Shortcuts" (15) with its basic (1501), advanced (1502) and media (1503)
// commands. The macro items under "Macro Keys" are the window's to add.
void FillButtonFunctionMenu(TuiMenuEx& menu);
