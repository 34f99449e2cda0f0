#pragma once

#include <QStringList>

#include "file_dialog.h"

class QWidget;

/// CommonDialog1: a modal Qt file-open dialog for one existing file. Qt's own dialog rather than
/// the desktop's, so that it speaks German like the rest of the window.
class OpenFileDialog : public FileDialog {
  public:
    explicit OpenFileDialog(QWidget* parent) : m_parent(parent) {}

    void SetInitDir(const std::string& directory) override { m_directory = directory; }
    void SetFilter(const std::string& filter) override;
    void ShowOpen() override;
    std::string FileName() const override { return m_fileName; }

  private:
    QWidget* m_parent = nullptr;
    std::string m_directory;
    QStringList m_nameFilters;
    std::string m_fileName;
};
