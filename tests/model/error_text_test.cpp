// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ios>

namespace pelkano {
namespace {

TEST(ErrorTextTest, CommonCausesHaveJapaneseReasons) {
    struct Case {
        int number;
        const char* reason;
    };
    const Case cases[] = {
        {ENOSPC, "ディスクの空き容量が足りません"},
        {EROFS, "読み取り専用のファイルシステムです"},
        {EACCES, "アクセスが許可されていません"},
        {EPERM, "この操作は許可されていません"},
        {ENOENT, "ファイルまたはフォルダがありません"},
        {ENAMETOOLONG, "名前が長すぎます"},
        {EEXIST, "同じ名前のファイルがすでにあります"},
        {EXDEV, "別のファイルシステムへは移動できません"},
        {EIO, "入出力エラーが起きました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Both ways an errno reaches the windows: from a system call and from the standard library.
        EXPECT_EQ(ErrorReason(std::error_code(c.number, std::system_category())), c.reason);
        EXPECT_EQ(ErrorReason(std::error_code(c.number, std::generic_category())), c.reason);
    }
}

TEST(ErrorTextTest, OtherErrorsKeepTheSystemText) {
    const std::error_code timedOut(ETIMEDOUT, std::system_category());
    EXPECT_EQ(ErrorReason(timedOut), timedOut.message());
    // Another category's value that equals an errno number (the stream error is 1, as EPERM).
    const std::error_code stream = std::make_error_code(std::io_errc::stream);
    ASSERT_EQ(stream.value(), EPERM);
    EXPECT_EQ(ErrorReason(stream), stream.message());
    EXPECT_EQ(ErrorReason({}), "");
}

}  // namespace
}  // namespace pelkano
