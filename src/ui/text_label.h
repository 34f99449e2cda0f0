#pragma once

#include <QLabel>

#include "label.h"

/// A QLabel whose caption the window model writes (LabAktPos, LabGesamtlänge).
class TextLabel : public QLabel, public Label {
    Q_OBJECT
  public:
    explicit TextLabel(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }

    std::string Caption() const override { return text().toStdString(); }
    void SetCaption(const std::string& caption) override {
        setText(QString::fromStdString(caption));
    }
};
