#pragma once

// Xlib's headers, for the tests that read or drive the X server, in one
// place. Three of its macros name common words: None, Bool and Status clash
// with GoogleTest's names and our own. They are undone here, once, so that
// whatever comes after this header (in its file, or in the next file of a
// unity batch) keeps its names; Xlib's other headers come in here too, since
// they need those macros while they are read.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status
