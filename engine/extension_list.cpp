/*
 * Matches a file's extension against a separated list in two ways that give the same answer.
 * MatchExtensionList scans the text on each call and stores nothing, while ExtensionList splits it
 * once in its constructor and then compares the stored items.
 */
#include "engine/extension_list.h"

#include "model/text.h"

namespace pelkano {

namespace {

// Stops with true at the first item for which f returns true. "a;;b" yields "a", "" and "b"; after
// a trailing separator start equals the list's size, which substr accepts, giving a last empty
// item.
template <typename F>
bool ForEachItem(std::string_view list, F f) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = list.find_first_of(",;", start);
        const std::string_view item = list.substr(
            start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        if (f(item)) {
            return true;
        }
        if (sep == std::string_view::npos) {
            return false;
        }
        start = sep + 1;
    }
}

}  // namespace

bool MatchExtensionList(bool hasExtension, std::string_view extensionText, std::string_view list) {
    if (list.empty()) {
        return true;
    }
    if (!hasExtension) {
        return false;
    }
    // One pass over the list; only items of the extension's length are compared.
    std::size_t start = 0;
    // i runs one past the last character so that the end of the list closes the final item.
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == ',' || list[i] == ';') {
            if (i - start == extensionText.size() &&
                EqualsIgnoreAsciiCase(list.substr(start, i - start), extensionText)) {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

ExtensionList::ExtensionList(std::string_view list) : empty_(list.empty()) {
    if (!empty_) {
        // The callback returns false so that the split reaches every item.
        ForEachItem(list, [this](std::string_view item) {
            items_.emplace_back(item);
            return false;
        });
    }
}

bool ExtensionList::Matches(bool hasExtension, std::string_view extensionText) const {
    if (empty_) {
        return true;
    }
    if (!hasExtension) {
        return false;
    }
    for (const std::string& item : items_) {
        if (EqualsIgnoreAsciiCase(item, extensionText)) {
            return true;
        }
    }
    return false;
}

}  // namespace pelkano
