#pragma once

#include "message_box.h"

class QWidget;

/// MsgBox: a modal QMessageBox with an OK button and no icon.
class InfoBox : public MessageBox {
  public:
    explicit InfoBox(QWidget* parent) : m_parent(parent) {}

    void Show(const std::string& text, const std::string& title) override;

  private:
    QWidget* m_parent = nullptr;
};
