#pragma once

#include <string>

/// The caption of the top-level window.
class WindowCaption {
  public:
    virtual ~WindowCaption() = default;

    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& text) = 0;
};
