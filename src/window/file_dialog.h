#pragma once

#include <string>

/// The modal file-open dialog.
class FileDialog {
  public:
    virtual ~FileDialog() = default;

    virtual void SetInitDir(const std::string& directory) = 0;
    /// Filter in the form "Description|pattern|", pairs separated by "|".
    virtual void SetFilter(const std::string& filter) = 0;
    /// Shows the dialog and returns when the user has chosen a file or cancelled it.
    virtual void ShowOpen() = 0;
    /// Full path of the chosen file; empty after a cancel.
    virtual std::string FileName() const = 0;
};
