// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file "Pelkano.ini": the whole job and the window state as CR LF separated text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "model/form_values.h"
#include "model/job_tables.h"
#include "platform/whole_file.h"

namespace pelkano {

inline constexpr std::string_view kSettingsFileName = "Pelkano.ini";
// A target's folder pattern, in its "[Target n]" section; written only when not empty.
inline constexpr std::string_view kFolderPatternKey = "FolderPattern";
// A larger settings file is refused, not read: no job comes near it, and a link to a device that
// never ends (/dev/zero) must not fill the memory.
inline constexpr std::size_t kSettingsFileLimit = 64u << 20;

// Walks the lines of a settings text (UTF-8) into the tables and the "[Strings]" lines into the
// form's prefix, extension and folder fields. Lines may end in CR LF, LF or CR; a NUL byte ends
// the text of its line (what follows it up to the line's end is not read). Nothing is applied to
// the other controls; call ApplyLoadedValues afterwards. Unknown sections, keys and malformed lines
// are passed over.
void ReadSettingsText(std::string_view text, JobTables& tables, FormValues& form);

// The file's bytes for the tables and the form, every line ending in CR LF. Expects CollectSettings
// to have run. Texts never carry a CR or LF into the file: such bytes are left out of head, foot,
// rule and extension texts.
std::string WriteSettingsText(const JobTables& tables, const FormValues& form);

enum class LoadStatus { kLoaded, kMissing, kUnreadable };

// dir/Pelkano.ini.
std::string SettingsPath(const std::string& dir);

// Reads dir/Pelkano.ini into the tables and form (ReadSettingsText, then ApplyLoadedValues, which
// runs whether or not the file was read). A file that is not valid UTF-8 is taken as code page 932
// and converted first. kUnreadable, with the reason in error, when the file exists but cannot be
// read, is larger than kSettingsFileLimit (std::errc::file_too_large), or dir is empty (the
// current directory could not be found): such a file must never be saved over.
LoadStatus LoadSettings(const std::string& dir, JobTables& tables, FormValues& form,
                        std::error_code* error = nullptr);

// The reason a load or save failed, for a message: the system's text, and for a file over the
// limit what the limit is.
std::string DescribeSettingsError(const std::error_code& error);

// Writes dir/Pelkano.ini atomically from the tables and form (the caller runs CollectSettings
// first), through a symbolic link to the file it names, keeping the file's permission bits. On
// failure (an empty dir included) the old file stays as it was and the reason is returned.
std::error_code SaveSettings(const std::string& dir, const JobTables& tables,
                             const FormValues& form);

// Takes the lock that one run of the job in dir holds from its start until its counters are
// saved: a lock file beside the settings file (beside the file a link at dir/Pelkano.ini names),
// its name followed by ".lock". std::errc::resource_unavailable_try_again when another run of the
// job holds it, in this process or another; another error when the lock file cannot be opened.
std::error_code LockJob(const std::string& dir, platform::FileLock& lock);

}  // namespace pelkano
