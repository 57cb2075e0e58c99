#include "model/error_text.h"

#include <cerrno>

namespace pelkano {

namespace {

struct Reason {
    int number;
    const char* text;  // UTF-8
};

// clang-format off
constexpr Reason kReasons[] = {
    {ENOSPC,       "ディスクの空き容量が足りません"},
    {EDQUOT,       "ディスクの使用量の上限に達しました"},
    {EROFS,        "読み取り専用のファイルシステムです"},
    {EACCES,       "アクセスが許可されていません"},
    {EPERM,        "この操作は許可されていません"},
    {ENOENT,       "ファイルまたはフォルダがありません"},
    {ENAMETOOLONG, "名前が長すぎます"},
    {EEXIST,       "同じ名前のファイルがすでにあります"},
    {EXDEV,        "別のファイルシステムへは移動できません"},
    {EIO,          "入出力エラーが起きました"},
};
// clang-format on

}  // namespace

std::string ErrorReason(std::error_code error) {
    if (!error) {
        return {};
    }
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        for (const Reason& reason : kReasons) {
            if (error.value() == reason.number) {
                return reason.text;
            }
        }
    }
    return error.message();
}

}  // namespace pelkano
