// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/rules/extension_list.h"

#include "model/text.h"

namespace pelkano {

bool MatchExtensionList(bool hasExtension, std::string_view extensionText, std::string_view list) {
    if (list.empty()) {
        return true;
    }
    // Tested apart from the text, since an empty item would otherwise match a name without an
    // extension.
    if (!hasExtension) {
        return false;
    }
    return ForEachExtensionItem(list, [extensionText](std::string_view item) {
        return item.size() == extensionText.size() && EqualsIgnoreAsciiCase(item, extensionText);
    });
}

// Emptiness is kept separately because splitting an empty list yields one empty item, which would
// not match every file.
ExtensionList::ExtensionList(std::string_view list) : empty_(list.empty()) {
    if (!empty_) {
        ForEachExtensionItem(list, [this](std::string_view item) {
            // Copied into strings, so the caller's list need not outlive this object.
            items_.emplace_back(item);
            // Returning false keeps the split going to the last item.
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
