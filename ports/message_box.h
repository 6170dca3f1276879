#pragma once

#include <string>

namespace tessaly {

// A modal box with one text and an OK button, captioned with the program's title.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual void show(const std::string& text) = 0;
};

}  // namespace tessaly
