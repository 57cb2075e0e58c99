// The settings file "Pelkano.ini": the whole job and the window state as CR LF separated text.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "model/form_values.h"
#include "model/job_tables.h"

namespace pelkano {

inline constexpr std::string_view kSettingsFileName = "Pelkano.ini";

// Walks the lines of a settings text (UTF-8) into the tables and the "[Strings]" lines into the
// form's prefix, extension and folder fields. Lines may end in CR LF, LF or CR. Nothing is applied
// to the other controls; call ApplyLoadedValues afterwards. Unknown sections, keys and malformed
// lines are passed over.
void ReadSettingsText(std::string_view text, JobTables& tables, FormValues& form);

// The file's bytes for the tables and the form, every line ending in CR LF. Expects CollectSettings
// to have run. Texts never carry a CR or LF into the file: such bytes are left out of head, foot,
// rule and extension texts.
std::string WriteSettingsText(const JobTables& tables, const FormValues& form);

enum class LoadStatus { kLoaded, kMissing, kUnreadable };

// Reads dir/Pelkano.ini into the tables and form (ReadSettingsText, then ApplyLoadedValues, which
// runs whether or not the file was read). A file that is not valid UTF-8 is taken as code page 932
// and converted first. error receives the reason when the file exists but could not be read.
LoadStatus LoadSettings(const std::string& dir, JobTables& tables, FormValues& form,
                        std::error_code* error = nullptr);

// Writes dir/Pelkano.ini atomically from the tables and form (the caller runs CollectSettings
// first). On failure the old file stays as it was and the reason is returned.
std::error_code SaveSettings(const std::string& dir, const JobTables& tables,
                             const FormValues& form);

}  // namespace pelkano
