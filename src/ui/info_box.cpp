#include "info_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

void InfoBox::Show(const std::string& text, const std::string& title) {
    // The model separates lines with a bare carriage return, which a QLabel does not break at.
    QString lines = QString::fromStdString(text);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // A title bar with a close button only: nothing to minimise or maximise.
    QMessageBox box(
        QMessageBox::NoIcon, QString::fromStdString(title), lines, QMessageBox::Ok, m_parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box.setTextFormat(Qt::PlainText);
    // Without an icon QMessageBox still indents the text by a spacer on its left; the lines are
    // centred in the box instead.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        for (int i = 0; i < grid->count(); ++i) {
            if (QSpacerItem* spacer = grid->itemAt(i)->spacerItem()) {
                spacer->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
            }
        }
        grid->invalidate();
    }
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    box.exec();
}
