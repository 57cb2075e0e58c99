// SPDX-License-Identifier: GPL-3.0-or-later
#include <iconv.h>

#include <cerrno>

#include "platform/text_codec.h"

namespace pelkano::platform {

bool ConvertCp932ToUtf8(std::string_view in, std::string& out) {
    iconv_t cd = ::iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // A half-width katakana byte grows to three UTF-8 bytes, the largest growth, so 10 input bytes
    // get 46 bytes of room.
    out.assign(in.size() * 3 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t rc = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    ::iconv_close(cd);
    // iconv also returns -1 for a character cut off at the end of the input.
    if (rc == static_cast<std::size_t>(-1) || srcLeft != 0) {
        out.clear();
        return false;
    }
    out.resize(out.size() - dstLeft);
    return true;
}

}  // namespace pelkano::platform
