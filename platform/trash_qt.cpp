/*
 * Sends one path to the desktop's trash through Qt, reporting every failure as
 * operation_not_permitted.
 */
#include <QFile>
#include <QString>

#include "platform/trash.h"

namespace pelkano::platform {

std::error_code MoveToTrash(const std::string& path) {
    if (QFile::moveToTrash(QString::fromStdString(path))) {
        return {};
    }
    return std::make_error_code(std::errc::operation_not_permitted);
}

}  // namespace pelkano::platform
