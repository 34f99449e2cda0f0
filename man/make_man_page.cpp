// Makes the man page from its text TEMPLATE: the line "@KEYS@" becomes the key section made from
// the key table. Writes OUTPUT; fails where the template has no such line or a file cannot be
// read or written.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "key_help.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::cerr << "usage: vantiro_make_man_page TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "vantiro_make_man_page: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream page;
    bool keys = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "@KEYS@") {
            page << KeyManSection();
            keys = true;
        } else {
            page << line << "\n";
        }
    }
    if (!keys) {
        std::cerr << "vantiro_make_man_page: " << argv[1] << " has no @KEYS@ line\n";
        return 1;
    }
    // Written whole or not at all, so that a failed run leaves no page for make to take as made.
    const std::string temporary = std::string(argv[2]) + ".part";
    std::ofstream out(temporary);
    out << page.str();
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "vantiro_make_man_page: cannot write " << argv[2] << "\n";
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
