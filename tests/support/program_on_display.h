#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

#include "x_client.h"

/// Waits until `done` holds or `ms` pass, running this process's events meanwhile (QProcess
/// reads the program's output through them) and looking every `everyMs`; returns `done()`.
bool PollWithEvents(const std::function<bool()>& done, int ms, int everyMs = 50);

/// The real program on this test's X display, handled the way a user would handle it: windows,
/// titles and pixels are read from the X server, clicks and keys go through xdotool.
class ProgramOnDisplay {
  public:
    ProgramOnDisplay();
    /// Kills the program if it still runs.
    ~ProgramOnDisplay();
    ProgramOnDisplay(const ProgramOnDisplay&) = delete;
    ProgramOnDisplay& operator=(const ProgramOnDisplay&) = delete;

    /// How to start it.
    struct Launch {
        /// The program and its arguments, or a wrapper that execs it (setpriv) or that runs it
        /// as its child (strace).
        QStringList command;
        bool programIsChild = false;
        QString workingDirectory;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };
    /// Starts the program; its output and errors are collected together.
    bool start(const Launch& launch);
    /// Waits up to `ms` for the program's main window to be mapped.
    bool waitForWindow(int ms);
    bool running() const { return m_process.state() == QProcess::Running; }
    /// Waits until `ms` have passed since start(); true if the program still runs then.
    bool runsAfter(int ms);

    QString title() const;
    /// The main window's X id.
    unsigned long windowId() const { return m_window.id; }
    /// The client area as it is on the screen now.
    QImage screenshot() const;
    /// Left click at a point of the client area.
    bool click(QPoint inClient);
    /// The mouse wheel turned by `notches` (up positive) over a point of the client area.
    bool wheel(QPoint inClient, int notches);
    /// A key (xdotool's name for it) to `window`, given the keyboard focus first as a click on
    /// it would; 0 for whichever window has the focus.
    bool key(const QString& name, unsigned long window = 0);
    /// Types `text` into `window` (0: whichever has the focus), as key() does a key.
    bool type(const QString& text, unsigned long window = 0);

    /// The program's visible top-level windows other than the main window: a dialog or a
    /// message box.
    QList<unsigned long> otherWindows() const;
    /// Waits up to `ms` until `count` other windows are shown; the first one goes to `first`.
    bool waitForOtherWindows(int count, int ms, unsigned long* first = nullptr);

    /// Asks the main window to close, as a window manager's close button does, and waits up to
    /// `ms` for the process to end.
    bool closeAndWait(int ms);
    bool exitedNormally() const;
    int exitCode() const { return m_process.exitCode(); }
    /// Everything the program wrote so far.
    QString output();
    /// The stacks of all the program's threads, where gdb is installed: why it does not answer.
    QString stacks() const;

  private:
    bool focus(unsigned long window);
    /// The pid that owns the windows: the started process, or its child under a tracer.
    qint64 programPid() const;

    QProcess m_process;
    XClient m_x;
    XClient::Window m_window;
    QElapsedTimer m_clock;
    bool m_programIsChild = false;
    QByteArray m_output;
};

/// Runs a helper program to its end, for at most `ms`; true when it exits with status 0.
bool runTool(const QString& program, const QStringList& arguments, int ms = 10000,
             QByteArray* output = nullptr);
