#pragma once

/// Keeps whatever Qt itself stores with QSettings (the file dialog's last folder, history and
/// column widths) in memory for the run: the program writes no files. Call before the first
/// dialog opens.
void KeepSettingsInMemory();
