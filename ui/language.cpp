// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <string>

namespace pelkano {

namespace {

// The built-in translations, embedded by qt_add_translations.
constexpr char kTranslationsFolder[] = ":/i18n";

Language current = Language::kJapanese;
// The application owns the translators. QPointer turns null when one is deleted elsewhere, so
// Remove does not touch a dead object.
QPointer<QTranslator> programTranslator;
QPointer<QTranslator> qtTranslator;

void Remove(QPointer<QTranslator>& translator) {
    if (translator != nullptr) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// Loads name from folder into a new translator owned by the application and installs it.
bool Install(QPointer<QTranslator>& slot, const QString& name, const QString& folder) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
        // On failure the slot keeps its value, which InstallTranslations has already emptied.
        delete translator;
        return false;
    }
    slot = translator;
    return true;
}

}  // namespace

Language ChooseLanguage(const QStringList& uiLanguages) {
    for (const QString& entry : uiLanguages) {
        // "ja", "ja-JP", "ja_JP.UTF-8": the language is what stands before the first '-' or '_'.
        const QString language = entry.section(QLatin1Char('-'), 0, 0)
                                     .section(QLatin1Char('_'), 0, 0)
                                     .section(QLatin1Char('.'), 0, 0);
        // Cutting at the dot lets "C.UTF-8" match "C". The locale names C and POSIX are compared
        // with case, the language codes without.
        if (language == QLatin1String("C") || language == QLatin1String("POSIX") ||
            language.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0) {
            return Language::kJapanese;
        }
        if (language.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) {
            return Language::kEnglish;
        }
    }
    return Language::kEnglish;
}

Language SystemLanguage() {
    return ChooseLanguage(QLocale::system().uiLanguages());
}

bool InstallTranslations(Language language) {
    // Both go first, because each language installs just one of the two: after a switch from
    // English to Japanese the English texts would otherwise stay active.
    Remove(programTranslator);
    Remove(qtTranslator);
    // Set before loading, so CurrentLanguage reports the requested language even when its file
    // fails to load.
    current = language;
    if (language == Language::kEnglish) {
        return Install(programTranslator, QStringLiteral("pelkano_en"),
                       QString::fromLatin1(kTranslationsFolder));
    }
    return Install(qtTranslator, QStringLiteral("qtbase_ja"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

Language CurrentLanguage() {
    return current;
}

QString Translate(const char* context, std::string_view source) {
    // A string_view need not end in a null character, which translate requires of its source; the
    // copy supplies it.
    const std::string text(source);
    return QCoreApplication::translate(context, text.c_str());
}

}  // namespace pelkano
