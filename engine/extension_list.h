// Extension lists such as "jpg;jpeg;jpe;png;gif;bmp": items separated by ";" or ",", compared with
// a file's extension without regard to ASCII letter case. Blanks are part of an item, and empty
// items stay (an empty item matches a name that ends in ".").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelkano {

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
