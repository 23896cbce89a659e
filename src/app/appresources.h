#pragma once

// Registers the shell's built-in resources (help document, logo, icon) and
// the Tahoma faces of the system's fonts-wine package, which the desktop's
// font configuration does not list. Safe to call more than once.
void InitAppResources();
