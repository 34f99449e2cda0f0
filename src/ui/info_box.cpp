#include "info_box.h"

#include <QMessageBox>

void InfoBox::Show(const std::string& text, const std::string& title) {
    // The model separates lines with a bare carriage return, which a QLabel does not break at.
    QString lines = QString::fromStdString(text);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), lines, QMessageBox::Ok,
                    m_parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
