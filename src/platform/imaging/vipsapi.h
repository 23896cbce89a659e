#pragma once

// GLib, which libvips includes, names struct members "signals", a word Qt
// defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")
