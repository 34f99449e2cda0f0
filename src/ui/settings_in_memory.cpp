#include "settings_in_memory.h"

#include <QSettings>

void KeepSettingsInMemory() {
    // The user's settings files are looked for below a character device, where no folder and
    // no file can ever be made: reading finds nothing and every write fails before it touches
    // the disk (no folder, lock or temporary file is created). QSettings keeps the values it
    // could not write in its cache, so a second dialog of the same run still finds them.
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    }
}
