#include "info_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

void InfoBox::Show(const std::string& text, const std::string& title) {
    // The model separates lines with a bare carriage return, which a QLabel does not break at.
    QString lines = QString::fromStdString(text);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // A title bar with a close button only, for window managers that follow the Motif hints
    // (openbox draws the buttons of its title layout whatever the hints say).
    QMessageBox box(
        QMessageBox::NoIcon, QString::fromStdString(title), lines, QMessageBox::Ok, m_parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box.setTextFormat(Qt::PlainText);
    // Without an icon QMessageBox still keeps the icon's column and an indent left of the text;
    // the text spans the whole row instead, its lines centred in the box.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (grid && label) {
        for (int i = grid->count() - 1; i >= 0; --i) {
            if (QSpacerItem* spacer = grid->itemAt(i)->spacerItem()) {
                grid->removeItem(spacer);
                delete spacer;
            }
        }
        int row = 0;
        int column = 0;
        int rows = 0;
        int columns = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
        grid->removeWidget(label);
        grid->addWidget(label, row, 0, rows, grid->columnCount());
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    box.exec();
}
