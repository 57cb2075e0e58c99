// SPDX-License-Identifier: GPL-3.0-or-later
// Extension lists such as "jpg;jpeg;jpe;png;gif;bmp": items separated by ";" or ",", compared with
// a file's extension without regard to ASCII letter case. Blanks are part of an item, and empty
// items stay (an empty item matches a name that ends in ".").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelkano {

// Calls f with each item of list in order, empty items included (an empty list is one empty item),
// until f returns true; returns whether it did. The one place where a list is split.
template <typename F>
bool ForEachExtensionItem(std::string_view list, F f) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = list.find_first_of(",;", start);
        if (f(list.substr(start, sep == std::string_view::npos ? sep : sep - start))) {
            return true;
        }
        if (sep == std::string_view::npos) {
            return false;
        }
        start = sep + 1;
    }
}

// True when the list is empty (every file matches, also one without an extension), or when the file
// has an extension (hasExtension) and some item equals extensionText.
bool MatchExtensionList(bool hasExtension, std::string_view extensionText, std::string_view list);

// A list split once, for matching many files against the same list.
class ExtensionList {
  public:
    explicit ExtensionList(std::string_view list);
    bool Matches(bool hasExtension, std::string_view extensionText) const;

  private:
    bool empty_ = true;
    std::vector<std::string> items_;
};

}  // namespace pelkano
