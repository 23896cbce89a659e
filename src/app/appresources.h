#pragma once

// Registers the shell's built-in resources (help document, logo, icon). The
// shell is a static library, so its resources must be registered by hand;
// safe to call more than once.
void InitAppResources();
