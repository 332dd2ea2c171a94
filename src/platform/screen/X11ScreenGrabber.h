#pragma once

#include <memory>

#include "platform/screen/ScreenGrabber.h"

// The X11 backend on xcb: MIT-SHM copies (one request per grab), DAMAGE on the root window for
// change reports, XFIXES for the cursor position. One connection per grabber.
// Opens a grabber on display (empty: DISPLAY); null with a refusal sentence in error.
std::unique_ptr<IScreenGrabber> OpenX11ScreenGrabber(const QString &display, QString &error);
