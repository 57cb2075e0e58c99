// SPDX-License-Identifier: GPL-3.0-or-later
// The language of the windows. Every text the windows show is written in Japanese in the sources
// and goes through Qt's translation system; an English translation is built into the program.
// The choice follows the user's locale as Qt reads it (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), and
// Qt's own dialogs follow the same choice. What is saved never depends on it.
#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

namespace pelkano {

enum class Language { kJapanese, kEnglish };

// The language for a list of preferred UI languages, most preferred first (as
// QLocale::uiLanguages gives them): the first entry that is Japanese ("ja", "ja-JP", ...) or the
// C/POSIX locale ("C") chooses Japanese, the first that is English chooses English, other
// languages are passed over; English when none of them decides.
Language ChooseLanguage(const QStringList& uiLanguages);

// ChooseLanguage for the user's locale: QLocale::system().uiLanguages().
Language SystemLanguage();

// Installs the translations of language into the application: the program's own texts
// (English: the built-in translation; Japanese: none, the sources are Japanese) and Qt's own
// (Japanese: qtbase_ja from Qt's translations folder; English: none, Qt's texts are English).
// Replaces what an earlier call installed, so windows built afterwards speak the new language.
// False when a translation file could not be loaded; the texts concerned stay as written.
bool InstallTranslations(Language language);

// The language last installed; Japanese until InstallTranslations is called.
Language CurrentLanguage();

// source translated in context. source is a UTF-8 text as the sources hold it (marked for
// translation with QT_TRANSLATE_NOOP where it is defined); a text without a translation comes back
// as it is.
QString Translate(const char* context, std::string_view source);

}  // namespace pelkano
