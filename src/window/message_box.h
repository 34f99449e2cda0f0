#pragma once

#include <string>

/// A modal message box with a single OK button and no icon.
class MessageBox {
  public:
    virtual ~MessageBox() = default;

    /// Shows `text` (lines separated by "\r") under `title`; returns when the user closes it.
    virtual void Show(const std::string& text, const std::string& title) = 0;
};
