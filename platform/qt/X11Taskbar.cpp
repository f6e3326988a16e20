/*
 * Sets the EWMH window state of a Qt widget's X11 window so that taskbars and pagers leave it out.
 * markSkipTaskbar takes the XCB connection from Qt's X11 native interface and interns both state
 * atoms through the local atom helper. It then reads the states already on the window and writes
 * the merged list back in one replace.
 */
#include "platform/qt/X11Taskbar.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace vitrano::platform::qt {
namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // Passing 0 for only_if_exists creates the atom if the server lacks it. A failed reply yields
    // XCB_ATOM_NONE, and freeing a null reply is harmless.
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

} // namespace

void markSkipTaskbar(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> states = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                      atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    // Keep whatever states are set already: Qt merges its own with them when it maps.
    const auto cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        const auto* existing = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so dividing by the atom size gives the count. The two new
        // states are skipped so that they are not listed twice.
        const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            if (existing[i] != states[0] && existing[i] != states[1])
                states.push_back(existing[i]);
        std::free(reply);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    // The change needs no reply, so the flush sends the buffered requests out now.
    xcb_flush(connection);
}

} // namespace vitrano::platform::qt
