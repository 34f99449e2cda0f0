#pragma once

#include <QRect>
#include <QString>
#include <memory>

/// The few things the end-to-end test asks of the X server directly: find a program's window,
/// read its title and ask it to close, as a window manager would. Xlib stays in the .cpp, away
/// from Qt's headers.
class XClient {
  public:
    struct Window {
        unsigned long id = 0;
        QRect geometry; ///< client area in root coordinates
    };

    /// Connects to $DISPLAY; isOpen() tells whether that worked.
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool isOpen() const;
    /// The viewable top-level window of process `pid`, or id 0 when there is none (yet).
    Window findWindow(qint64 pid) const;
    /// The window's title (_NET_WM_NAME, else WM_NAME).
    QString title(unsigned long window) const;
    /// Sends WM_DELETE_WINDOW, as a window manager's close button does.
    void requestClose(unsigned long window) const;

  private:
    struct Connection;
    std::unique_ptr<Connection> m_x;
};
