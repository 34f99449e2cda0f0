#pragma once

#include <string>

/// A label whose caption the program writes.
class Label {
  public:
    virtual ~Label() = default;

    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& text) = 0;
};
