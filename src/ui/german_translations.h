#pragma once

class QCoreApplication;

/// Makes Qt's own texts German (dialog buttons, the file dialog) and formats numbers and dates
/// the German way in Qt widgets, whatever the desktop's language. Returns false when Qt's German
/// catalogue is not installed; the window then works with Qt's English texts.
bool InstallGermanTranslations(QCoreApplication& app);
