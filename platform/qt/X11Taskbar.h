#pragma once

#include <QWidget>

namespace vitrano::platform::qt {

// Marks a not yet mapped X11 window as one that taskbars and pagers leave out
// (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER). The window manager drops the
// state whenever the window is withdrawn, so it is set again before every show. Does
// nothing on other window systems.
void markSkipTaskbar(QWidget& window);

} // namespace vitrano::platform::qt
