/*
 * Looks at another process's window from outside, through an X connection of its own: finds it by
 * process id, reads its title and place, and asks it to close. The constructor opens the display
 * and the destructor closes it. The calls in between use the connection unchecked, so isOpen() has
 * to be true first. findWindow() supplies the id that title() and requestClose() take.
 */
#include "x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct XClient::Connection {
    Display* display = nullptr;
};

namespace {

// One property of a window as raw bytes; empty when it is missing.
QByteArray property(Display* display, ::Window window, const char* name, Atom type) {
    const Atom atom = XInternAtom(display, name, False);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QByteArray result;
    // The length counts 32-bit units, so at most 16384 bytes are read. A property of another type
    // than asked for yields no items and thus an empty result.
    if (XGetWindowProperty(display, window, atom, 0, 4096, False, type, &actualType, &format,
                           &count, &remaining, &data) == Success &&
        data) {
        // Xlib hands 32-bit items over as longs.
        const unsigned long itemSize =
            format == 32 ? sizeof(long) : static_cast<unsigned long>(format / 8);
        // With 8-byte longs a single 32-bit item makes 8 bytes here, which is the size findIn()
        // expects. The bytes are copied before Xlib's buffer is freed.
        result = QByteArray(reinterpret_cast<const char*>(data),
                            static_cast<qsizetype>(count * itemSize));
        XFree(data);
    }
    return result;
}

} // namespace

XClient::XClient() : m_x(std::make_unique<Connection>()) {
    m_x->display = XOpenDisplay(nullptr);
}

XClient::~XClient() {
    if (m_x->display) {
        XCloseDisplay(m_x->display);
    }
}

bool XClient::isOpen() const {
    return m_x->display != nullptr;
}

namespace {

// The viewable window of `pid` among `window`'s children, or theirs where a window manager has
// put each client into a frame of its own; 0 where there is none.
::Window findIn(Display* display, ::Window window, qint64 pid, int depth) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (depth == 0 || !XQueryTree(display, window, &root, &parent, &children, &count)) {
        return 0;
    }
    ::Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // Hidden windows and those that bypass the window manager, such as menus and tooltips, are
        // passed over together with their children.
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable || attributes.override_redirect) {
            continue;
        }
        const QByteArray owner = property(display, children[i], "_NET_WM_PID", XA_CARDINAL);
        // A CARDINAL comes as a long on the client side, whatever its 32 bits on the wire.
        if (owner.size() >= static_cast<qsizetype>(sizeof(long)) &&
            *reinterpret_cast<const long*>(owner.constData()) == pid) {
            found = children[i];
        } else if (owner.isEmpty()) {
            // Only a window that names no process is searched further, as a frame might be; one
            // that names another process is not.
            found = findIn(display, children[i], pid, depth - 1);
        }
    }
    XFree(children);
    return found;
}

} // namespace

XClient::Window XClient::findWindow(qint64 pid) const {
    Display* display = m_x->display;
    const ::Window root = DefaultRootWindow(display);
    Window found;
    // Three levels: the root's children, their children and one level below.
    found.id = findIn(display, root, pid, 3);
    XWindowAttributes attributes;
    if (found.id && XGetWindowAttributes(display, found.id, &attributes)) {
        int x = 0;
        int y = 0;
        ::Window child = 0;
        // The attributes give a position relative to the parent, which may be a frame. Translating
        // the window's own corner gives root coordinates: 5,30 inside a borderless frame at
        // 100,100 becomes 105,130.
        XTranslateCoordinates(display, found.id, root, 0, 0, &x, &y, &child);
        found.geometry = QRect(x, y, attributes.width, attributes.height);
    }
    return found;
}

QString XClient::title(unsigned long window) const {
    Display* display = m_x->display;
    const QByteArray name =
        property(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    if (!name.isEmpty()) {
        return QString::fromUtf8(name);
    }
    // The older property, of type STRING, is Latin-1; the UTF-8 one above is preferred because it
    // can hold any character.
    return QString::fromLatin1(property(display, window, "WM_NAME", XA_STRING));
}

void XClient::requestClose(unsigned long window) const {
    Display* display = m_x->display;
    XEvent event{};
    // This is the request a window manager sends for its close button: the client decides what to
    // do, and its connection is not cut.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // No call that waits for a reply follows, so without this the event could stay in Xlib's
    // buffer.
    XFlush(display);
}
