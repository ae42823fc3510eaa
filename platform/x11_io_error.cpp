// Apart from x11_display.cpp: Xlib's internal header, which the display's own
// lock needs, declares types that clash with the window layer's.
#include "platform/x11_io_error.h"

#if defined(SKLM_HAVE_X11) && SKLM_HAVE_X11

#include <X11/Xlib.h>
#include <X11/Xlibint.h>

void gf_relockAfterIOError(_XDisplay* dpy) {
  // Xlib has let go of the display's lock, which the interrupted call still
  // releases on its way out, and holds the lock it takes for an exit that does
  // not come.
  XUnlockDisplay(dpy);
  LockDisplay(dpy);
}

#endif
