// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/error_text.h"

#include <cerrno>

#include "model/translatable.h"

namespace pelkano {

namespace {

// One row of the table ErrorReason scans. The number is compared with error.value(), so it must be
// an errno constant, and the literal context in the row must stay equal to kErrorReasonContext for
// translations to be found.
struct Reason {
    int number;
    const char* text;  // UTF-8, translated by the windows in kErrorReasonContext
};

// clang-format off
constexpr Reason kReasons[] = {
    {ENOSPC,       PELKANO_TRANSLATABLE("pelkano::ErrorReason", "ディスクの空き容量が足りません")},
    {EDQUOT,       PELKANO_TRANSLATABLE("pelkano::ErrorReason", "ディスクの使用量の上限に達しました")},
    {EROFS,        PELKANO_TRANSLATABLE("pelkano::ErrorReason", "読み取り専用のファイルシステムです")},
    {EACCES,       PELKANO_TRANSLATABLE("pelkano::ErrorReason", "アクセスが許可されていません")},
    {EPERM,        PELKANO_TRANSLATABLE("pelkano::ErrorReason", "この操作は許可されていません")},
    {ENOENT,       PELKANO_TRANSLATABLE("pelkano::ErrorReason", "ファイルまたはフォルダがありません")},
    {ENAMETOOLONG, PELKANO_TRANSLATABLE("pelkano::ErrorReason", "名前が長すぎます")},
    {EEXIST,       PELKANO_TRANSLATABLE("pelkano::ErrorReason", "同じ名前のファイルがすでにあります")},
    {EXDEV,        PELKANO_TRANSLATABLE("pelkano::ErrorReason", "別のファイルシステムへは移動できません")},
    {EIO,          PELKANO_TRANSLATABLE("pelkano::ErrorReason", "入出力エラーが起きました")},
};
// clang-format on

}  // namespace

std::string ErrorReason(std::error_code error) {
    // A zero value counts as no error in any category; without this exit, message() would return a
    // success text.
    if (!error) {
        return {};
    }
    // Numbers have meaning only within their category: a foreign code that happens to equal ENOENT
    // must not get the missing-file text.
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        for (const Reason& reason : kReasons) {
            if (error.value() == reason.number) {
                return reason.text;
            }
        }
    }
    // Reached also by errno values without a row, such as EBUSY.
    return error.message();
}

}  // namespace pelkano
