// Vantiro: creates the window on the player, shows it, runs its start-up and the event loop until
// the window is closed. Nothing runs at closing. The executable (launcher.cpp) loads this library
// and calls VantiroMain as its main.

#include <clocale>
#include <cstdio>

#include <QApplication>
#include <QTimer>

#include <unistd.h>

#include "command_line.h"
#include "german_translations.h"
#include "main_window.h"
#include "mpv_core.h"
#include "player_component.h"
#include "player_window.h"
#include "qt_platform.h"
#include "settings_in_memory.h"
#include "startup_warmup.h"

extern "C" __attribute__((visibility("default"))) int VantiroMain(int argc, char* argv[]) {
    // Answered before any window system is touched: it works without a display, for packagers.
    if (const auto text = InformationAskedFor(argc, argv)) {
        std::fputs(text->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The program writes no files: keep Qt's and Mesa's shader caches out of the home folder.
    // Mesa may read these as soon as QApplication connects to the display.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    // The player's own settings of the environment, while no other thread reads it.
    PrepareProcessForMpv();
    // Every argument belongs to the recording's path. QApplication would take one that looks like
    // its own option ("-style", "-stylesheet=...", "-platform") and act on it, so it sees the
    // program's name alone.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // libmpv refuses to start under a locale that writes decimals with a comma, as a German
    // desktop does, and QApplication has just set the desktop's locale.
    std::setlocale(LC_NUMERIC, "C");
    QGuiApplication::setDesktopFileName(QStringLiteral("example.vantiro.Vantiro"));
    InstallGermanTranslations(app);
    KeepSettingsInMemory();
    StartupWarmup warmup;

    QtPlatform platform(arguments);
    auto* video = new PlayerComponent;
    PlayerWindow window(video, video->Player());
    Form1 form(window.Controls(platform));
    // Shown first: a recording on a slow or stalled share must not keep the window from
    // appearing, and start-up's Play waits for the load with the window's events running.
    window.show();
    QTimer::singleShot(0, &window, [&form] { form.Form_Load(); });
    const int code = app.exec();
    if (!video->Engine().Shutdown()) {
        // mpv does not answer (a share that stalls in a way no read can be given up): what the
        // engine still holds is not torn down under it, as a process's own exit would not.
        std::fflush(nullptr);
        _exit(code);
    }
    return code;
}
