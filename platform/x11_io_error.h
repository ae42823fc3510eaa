#pragma once
// For the display's handler of a lost connection, which returns into the Xlib
// call that met the loss instead of letting Xlib end the process.
struct _XDisplay;

// Leaves Xlib's own locks of the connection as that call expects them on return.
void gf_relockAfterIOError(_XDisplay* dpy);
