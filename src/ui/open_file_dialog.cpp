#include "open_file_dialog.h"

#include <QFileDialog>

#include "name_filters.h"

void OpenFileDialog::SetFilter(const std::string& filter) {
    m_nameFilters = ToNameFilters(filter);
}

void OpenFileDialog::ShowOpen() {
    QFileDialog dialog(m_parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(QString::fromStdString(m_directory));
    dialog.setNameFilters(m_nameFilters);
    m_fileName.clear();
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        m_fileName = dialog.selectedFiles().constFirst().toStdString();
    }
}
