#include "open_file_dialog.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMimeDatabase>
#include <QSplitter>
#include <QTreeView>

#include "name_filters.h"

namespace {

// QFileSystemModel writes sizes and dates in the desktop's language (QLocale::system()); the
// dialog speaks German, so they are written again with the program's German default locale.
class GermanFileDetails : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid()) {
            return QIdentityProxyModel::data(index, role);
        }
        const QFileInfo info = files->fileInfo(mapToSource(index));
        switch (index.column()) {
        case kSizeColumn:
            return info.isDir() ? QIdentityProxyModel::data(index, role)
                                : QLocale().formattedDataSize(info.size());
        case kDateColumn:
            return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }

  private:
    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;
};

// Icons and the type column from the names alone. Qt's own provider reads the start of every
// file listed to tell its type, on the window's thread: a folder on a share that stalls would
// freeze the window as soon as the dialog lists it.
class IconsByName : public QFileIconProvider {
  public:
    QIcon icon(const QFileInfo& info) const override {
        if (info.isDir()) {
            return QFileIconProvider::icon(QFileIconProvider::Folder);
        }
        const QMimeType mime = MimeOf(info);
        QIcon themed = QIcon::fromTheme(mime.iconName());
        if (themed.isNull()) {
            themed = QIcon::fromTheme(mime.genericIconName());
        }
        return themed.isNull() ? QFileIconProvider::icon(QFileIconProvider::File) : themed;
    }
    QString type(const QFileInfo& info) const override {
        return info.isDir() ? QFileIconProvider::type(info) : MimeOf(info).comment();
    }

  private:
    QMimeType MimeOf(const QFileInfo& info) const {
        return m_mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }

    QMimeDatabase m_mimes;
};

// Wide enough for the places at the side and the name, size, type and date columns whole.
constexpr QSize kDialogSize{860, 480};
constexpr int kPlacesWidth = 170;

} // namespace

void OpenFileDialog::SetFilter(const std::string& filter) {
    m_nameFilters = ToNameFilters(filter);
}

void OpenFileDialog::ShowOpen() {
    IconsByName icons;
    QFileDialog dialog(m_parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setProxyModel(new GermanFileDetails(&dialog));
    dialog.setDirectory(QString::fromStdString(m_directory));
    dialog.setNameFilters(m_nameFilters);
    dialog.resize(kDialogSize);
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"))) {
        splitter->setSizes({kPlacesWidth, kDialogSize.width() - kPlacesWidth});
    }
    m_fileName.clear();
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        m_fileName = dialog.selectedFiles().constFirst().toStdString();
    }
}
