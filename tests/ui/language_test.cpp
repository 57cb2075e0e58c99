// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' language: the choice from the locale variables, the English translation (complete,
// and in step with the sources), what English windows show and how their captions fit, and the
// settings file, which never depends on the language.
#include "ui/language.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/run/run_summary.h"
#include "model/error_text.h"
#include "model/rule_editing.h"
#include "model/settings_file.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/process.h"
#include "tests/support/recording_device.h"
#include "tests/support/temp_dir.h"
#include "ui/condition_editor.h"
#include "ui/destination_panel.h"
#include "ui/digest_filling.h"
#include "ui/extended_panes.h"
#include "ui/folder_list.h"
#include "ui/form_layout.h"
#include "ui/grid.h"
#include "ui/main_window.h"
#include "ui/main_window_design.h"
#include "ui/preview_window.h"
#include "ui/progress_window.h"
#include "ui/rule_texts.h"
#include "ui/run_bridge.h"
#include "ui/startup.h"
#include "ui/undo_last_run.h"

namespace pelkano {

namespace {

using testing::RecordingDevice;
using testing::TempDir;

// The variable that makes the test program print the language it would choose, and end.
constexpr char kPrintLanguage[] = "PELKANO_PRINT_LANGUAGE";

// A job with a rule of every kind and two targets, all in ASCII, so that whatever Japanese an
// English window shows comes from the program. The summaries are the editor's.
constexpr char kJob[] =
    "[Parameter]\r\nTarget=1\r\nswDate0=1\r\nDate0=131401985\r\nswDate1=1\r\nDate1=132645121\r\n"
    "CopyMode=2\r\nDelFolder=1\r\nExtMode=0\r\n\r\n"
    "[Strings]\r\nIMG\r\njpg;png\r\n\r\n"
    "[Folders]\r\n1/media/card/DCIM\r\n0/home/me/old\r\n\r\n"
    "[Items]\r\n"
    "1,0,0,0,0,IMG_*.jpg\r\n-1,0,1,0,0,*/DCIM\r\n-1,0,2,0,0,*/.thumbnails/*\r\n"
    "0,1,3,0,0,jpg;jpeg\r\n-1,0,4,1073741924,2147483650,100kB以上 2MB以下\r\n"
    "1,2,5,132645121,132645151,2024年1月1日から 2024年1月31日まで\r\n"
    "-1,0,6,0,132645151,2024年1月31日まで\r\n"
    "1,3,7,640,0,画像 幅 640以上 0以下\r\n-1,0,8,0,1080,画像 高さ 0以上 1080以下\r\n"
    "1,4,9,1,0,/home/me/photos.dgt\r\n\r\n"
    "[Target 0]\r\nPartition=100\r\nNumbering=1\r\nOrder=6\r\nInit=250\r\nHead=IMG\r\nFoot=\r\n"
    "Folder=/home/me/Photos\r\n"
    "[Target 1]\r\nPartition=0\r\nNumbering=0\r\nOrder=4\r\nInit=7\r\nHead=\r\nFoot=x\r\n"
    "Folder=/home/me/Videos\r\n";

// Installs a language for one test and goes back to the Japanese sources afterwards.
struct LanguageScope {
    // ok keeps whether the translations were installed. Each test checks it first, since with a
    // failed install its later comparisons would judge the wrong language.
    explicit LanguageScope(Language language) { ok = InstallTranslations(language); }
    // Goes to Japanese whatever language was set before, so scopes must not be nested: the end of
    // an inner one would also take away the outer one's language.
    ~LanguageScope() { InstallTranslations(Language::kJapanese); }
    bool ok = false;
};

// A main window on a settings folder of its own, shown offscreen.
using Window = testing::MainWindowFixture;

// Runs action on the modal dialog the next exec() opens; a dialog it leaves open is closed.
void OnNextModal(std::function<void(QWidget*)> action) {
    // The zero timer fires once an event loop runs, which is the one exec() starts. So this must
    // be called before the click that opens the dialog; called after it, it would never be
    // reached, because the click does not return while the dialog is open.
    QTimer::singleShot(0, [action] {
        // Null when no modal dialog is open by then. The action is still called and has to cope
        // with null, which lets a test notice that its dialog never appeared.
        QWidget* modal = QApplication::activeModalWidget();
        action(modal);
        // The action may have closed the dialog itself. One still open is closed here, because
        // exec() would otherwise wait for a user and hang the test.
        if (modal != nullptr && modal->isVisible()) {
            modal->close();
        }
    });
}

// Judges one UTF-16 unit by its block: CJK punctuation with hiragana and katakana, the common
// ideographs, and the full-width and half-width forms. For example U+3042 falls in the first
// range, and a full-width colon, U+FF1A, in the last. Ideographs shared with Chinese count as
// well.
bool IsJapanese(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x30ff) || (u >= 0x4e00 && u <= 0x9fff) ||
           (u >= 0xff00 && u <= 0xffef);
}

// One character is enough, so a text that is only partly translated counts as Japanese. An empty
// text does not.
bool HasJapanese(const QString& text) {
    for (QChar c : text) {
        if (IsJapanese(c)) {
            return true;
        }
    }
    return false;
}

// Every text window draws, with the window's own title.
QStringList PaintedTexts(QWidget* window) {
    // render() sends the painting of the window and its children to the device, which notes the
    // texts. Hidden children are not painted, so a caller has to bring each layout or page into
    // view and call this again.
    RecordingDevice device(window->size());
    window->render(&device);
    // The window manager draws the title, not render(), so it would be missing from the recorded
    // texts.
    QStringList texts{window->windowTitle()};
    for (const RecordingDevice::Text& t : device.texts) {
        texts << t.text;
    }
    return texts;
}

// Controls with a caption of their own: labels, buttons of every kind, group boxes.
bool HasCaption(const QWidget* w) {
    // The casts give null for other classes, so fields and grids fall through to false: what they
    // show is content, and grids are measured cell by cell in GridCellFaults.
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        return !label->text().isEmpty();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return !button->text().isEmpty();
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
        return !box->title().isEmpty();
    }
    return false;
}

// What is wrong with how window's controls show their captions: a text drawn (partly) outside its
// control (for push buttons, outside the bevel), a control reaching out of its parent, or two
// visible sibling controls that overlap, unless their names are in allowedOverlaps ("a|b").
QStringList CaptionFaults(QWidget* window, const QSet<QString>& allowedOverlaps) {
    QStringList faults;
    // The search is recursive, so controls inside group boxes are found too; each is then measured
    // against its own parent.
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // isVisibleTo() tells whether the control would show if the window did, so the window
        // itself need not be on screen. Controls without a name, and Qt's inner ones named
        // "qt_...", are left out, since faults and permitted overlaps are told by name.
        if (!w->isVisibleTo(window) || w->objectName().isEmpty() ||
            w->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        const QString name = w->objectName();
        if (HasCaption(w)) {
            RecordingDevice device(w->size());
            // The empty flags leave out DrawChildren. A group box thus yields its own title only,
            // and not the captions of the controls in it, whose positions would be measured
            // against the wrong width.
            w->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
            // A push button loses two pixels on each side to the bevel. In a button 75 wide the
            // text may start at x 2 and must end by x 73.
            const int inset = qobject_cast<QPushButton*>(w) != nullptr ? 2 : 0;
            for (const RecordingDevice::Text& t : device.texts) {
                // The end is the text's starting point plus its advance width in the control's
                // font, so it is the first column after the text and may equal the limit.
                const int right = t.at.x() + w->fontMetrics().horizontalAdvance(t.text);
                if (t.at.x() < inset || right > w->width() - inset) {
                    faults << QStringLiteral("%1: \"%2\" drawn from x %3 to %4 in a width of %5")
                                  .arg(name, t.text)
                                  .arg(t.at.x())
                                  .arg(right)
                                  .arg(w->width());
                }
            }
        }
        QWidget* parent = w->parentWidget();
        if (parent != window && qobject_cast<QGroupBox*>(parent) != nullptr) {
            // Inside the group box's frame line.
            if (w->x() < 1 || w->geometry().right() > parent->width() - 2) {
                faults << QStringLiteral("%1 reaches out of %2").arg(name, parent->objectName());
            }
        } else if (w->x() < 0 || w->geometry().right() >= parent->width()) {
            faults << QStringLiteral("%1 reaches out of the window").arg(name);
        }
        for (QWidget* other : widgets) {
            // Comparing the pointers lets each pair through once and keeps a control from being
            // compared with itself. The parents must be the same because geometry() is relative to
            // the parent, so rectangles of different parents cannot be compared.
            if (other <= w || other->parentWidget() != parent || !other->isVisibleTo(window) ||
                other->objectName().isEmpty() ||
                other->objectName().startsWith(QLatin1String("qt_"))) {
                continue;
            }
            // The two names are put in alphabetical order, because the order of the pointers
            // differs from window to window. A pair found in the Japanese window then has the same
            // key in the English one.
            const QString pair = name < other->objectName() ? name + "|" + other->objectName()
                                                            : other->objectName() + "|" + name;
            // Rectangles that only touch do not intersect: one covering columns 0 to 9 and one
            // starting at 10 are no overlap, while a single shared pixel is.
            if (w->geometry().intersects(other->geometry()) && !allowedOverlaps.contains(pair)) {
                // Overlaps() picks these entries out by their ending and cuts it off, so the
                // wording must change in both places together.
                faults << QStringLiteral("%1 overlaps").arg(pair);
            }
        }
    }
    return faults;
}

// The texts a grid draws that do not fit their cell or the grid's viewport, every row scrolled into
// view in turn.
QStringList GridCellFaults(Grid* grid) {
    QStringList faults;
    // The scroll position is put back at the end, so that measuring leaves the grid as the caller
    // had it.
    const int top = grid->topRow();
    const QFontMetrics metrics(grid->font());
    // At least 1, as a grid too low to show a whole row would otherwise keep the loop on the same
    // row for ever.
    const int step = std::max(1, grid->visibleRowCount());
    int drawn = 0;
    // Goes on by a screenful at a time. With 1 fixed row, 20 rows and 6 visible ones, the top row
    // is 1, 7, 13 and 19 in turn. Fixed rows are drawn again on each pass and so may be reported
    // more than once.
    for (int first = grid->fixedRows(); first < grid->rowCount(); first += step) {
        grid->setTopRow(first);
        RecordingDevice device(grid->viewport()->size());
        grid->viewport()->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
        drawn += static_cast<int>(device.texts.size());
        for (const RecordingDevice::Text& t : device.texts) {
            int col = -1;
            int row = -1;
            // The recorded point is the start of the text's baseline, which can lie on the cell's
            // edge. One pixel right and two up is inside the glyphs, and so inside the cell the
            // text belongs to.
            if (!grid->MouseToCell(t.at + QPoint(1, -2), col, row)) {
                faults << QStringLiteral("%1: \"%2\" drawn outside every cell")
                              .arg(grid->objectName(), t.text);
                continue;
            }
            const QRect cell = grid->CellRect(col, row);
            const int right = t.at.x() + metrics.horizontalAdvance(t.text);
            // cell.right() + 1 is the first column after the cell, and a text may end exactly
            // there. The viewport is tested separately, because the last column's cell can itself
            // reach beyond what is visible.
            if (t.at.x() < cell.left() || right > cell.right() + 1 ||
                right > grid->viewport()->width()) {
                faults << QStringLiteral("%1: \"%2\" drawn from x %3 to %4 in column %5 (%6 to %7)")
                              .arg(grid->objectName(), t.text)
                              .arg(t.at.x())
                              .arg(right)
                              .arg(col)
                              .arg(cell.left())
                              .arg(cell.right() + 1);
            }
        }
    }
    grid->setTopRow(top);
    // A grid that painted nothing would have no misplaced text either and would pass unnoticed, so
    // silence is a fault of its own.
    if (drawn == 0) {
        faults << grid->objectName() + QLatin1String(" drew no text");
    }
    return faults;
}

// The overlapping sibling pairs of the Japanese window, which the design has.
QSet<QString> Overlaps(QWidget* window) {
    QSet<QString> pairs;
    // With no overlap permitted, every one is reported. The other kinds of fault in the list are
    // passed over here.
    for (const QString& fault : CaptionFaults(window, {})) {
        if (fault.endsWith(QLatin1String(" overlaps"))) {
            // " overlaps" is nine characters long, so "a|b overlaps" leaves "a|b", the form in
            // which CaptionFaults looks up permitted pairs.
            pairs << fault.chopped(9);
        }
    }
    return pairs;
}

// A message of a .ts file.
struct TsMessage {
    QString context;
    QString source;
    QString type;  // "" when finished, else "unfinished", "vanished" or "obsolete"
    QStringList translations;
};

// Reads the file as a stream and keeps the messages in file order. A file that cannot be opened or
// parsed ends the whole test program through qFatal, so callers never get a partial list.
std::vector<TsMessage> ReadTs(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(path));
    }
    std::vector<TsMessage> messages;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        // The name stands at the head of its context, before the messages, so it is remembered and
        // given to each message that follows until the next name.
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // The message is added as soon as its element opens, and the source and translation
            // inside it then fill in the last entry.
            messages.push_back({context, {}, {}, {}});
        } else if (xml.name() == QLatin1String("source")) {
            messages.back().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            TsMessage& m = messages.back();
            // The attribute has to be read before the text: readElementText() moves the reader on
            // to the closing tag, where the attributes are gone.
            m.type = xml.attributes().value(QLatin1String("type")).toString();
            // The text of child elements is taken in as well; in the default mode a child element
            // here would be a parse error.
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            m.translations << text;
        } else if (xml.name() == QLatin1String("numerusform")) {
            messages.back().translations << xml.readElementText();
        }
    }
    // atEnd() is also true after an error, so leaving the loop does not by itself mean that the
    // whole file was read.
    if (xml.hasError()) {
        qFatal("%s: %s", qPrintable(path), qPrintable(xml.errorString()));
    }
    // A numerus message's first entry is the text around its forms.
    for (TsMessage& m : messages) {
        if (m.translations.size() > 1) {
            m.translations.removeFirst();
        }
    }
    return messages;
}

// Collects %n and % with one digit as a set, so order and repetition do not matter. "%1 of %2" and
// "%2: %1" give the same set, as a translation may need another word order, while a lost %2 makes
// the sets differ.
QSet<QString> Placeholders(const QString& text) {
    QSet<QString> found;
    static const QRegularExpression pattern(QStringLiteral("%(\\d|n)"));
    for (const QRegularExpressionMatch& m : pattern.globalMatch(text)) {
        found << m.captured();
    }
    return found;
}

// Context and source together name a message, since the same text may occur in several contexts.
// The list is sorted so that two files compare equal whatever their order, and duplicates stay in
// it, so a differing number of them shows too.
QStringList Keys(const std::vector<TsMessage>& messages) {
    QStringList keys;
    for (const TsMessage& m : messages) {
        keys << m.context + QLatin1String(" | ") + m.source;
    }
    keys.sort();
    return keys;
}

// What is unfinished, vanished or wrong in a .ts file's messages.
QStringList TsFaults(const std::vector<TsMessage>& messages) {
    QStringList faults;
    for (const TsMessage& m : messages) {
        const QString key = m.context + QLatin1String(" | ") + m.source;
        // A message with a type gets this one fault, and its translations are not looked at,
        // because an unfinished one would usually be reported a second time as empty.
        if (!m.type.isEmpty()) {
            faults << m.type + QLatin1String(": ") + key;
            continue;
        }
        for (const QString& t : m.translations) {
            if (t.isEmpty()) {
                faults << QLatin1String("empty: ") + key;
            } else if (Placeholders(t) != Placeholders(m.source)) {
                faults << QLatin1String("placeholders differ: ") + key + QLatin1String(" -> ") + t;
            }
        }
        // Without any entry the loop above has nothing to report, so this case needs its own test.
        if (m.translations.isEmpty()) {
            faults << QLatin1String("no translation: ") + key;
        }
    }
    return faults;
}

// Blank lines are dropped. A file that cannot be opened gives an empty list and no error, which is
// why the callers check that they got a plausible number of entries.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A C++ source read as tokens: string literals (adjacent ones joined as the compiler joins them,
// escapes undone), identifiers and single punctuation characters. Comments, numbers and character
// literals are passed over.
struct Token {
    // Tells the literal "tr" from the identifier tr, which have the same text.
    bool literal = false;
    QString text;
};

// A single pass in which each branch moves i forward, so it ends on any input, even with a comment
// or literal left open at the end. It knows just enough of the language for UnmarkedJapanese to
// recognise a call around a literal.
std::vector<Token> Tokens(const std::string& code) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        // Comments are looked for before quotes, so a quote inside a comment does not open a
        // string. A // inside a string does no harm either, since the string branch reads to its
        // closing quote in one go.
        if (code.compare(i, 2, "//") == 0) {
            i = code.find('\n', i);
            i = i == std::string::npos ? code.size() : i;
        } else if (code.compare(i, 2, "/*") == 0) {
            i = code.find("*/", i + 2);
            i = i == std::string::npos ? code.size() : i + 2;
        } else if (c == '\'' || c == '"') {
            std::string text;
            // Stops only at the quote character that opened the literal, so an apostrophe in a
            // string does not end it.
            for (++i; i < code.size() && code[i] != c; ++i) {
                // The character after a backslash is consumed together with it, which keeps an
                // escaped quote from ending the literal. Only \n and \t are turned into control
                // characters; after other backslashes the next character is kept as it is.
                if (code[i] == '\\' && i + 1 < code.size()) {
                    ++i;
                    text += code[i] == 'n' ? '\n' : code[i] == 't' ? '\t' : code[i];
                } else {
                    text += code[i];
                }
            }
            ++i;
            if (c == '"' && !tokens.empty() && tokens.back().literal) {
                tokens.back().text += QString::fromStdString(text);
            } else if (c == '"') {
                tokens.push_back({true, QString::fromStdString(text)});
            }
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            const std::size_t from = i;
            while (i < code.size() &&
                   (std::isalnum(static_cast<unsigned char>(code[i])) || code[i] == '_')) {
                ++i;
            }
            // A run that starts with a digit, such as 12 or 0x3000, is read to its end and dropped
            // as a whole, so its letters do not turn up as an identifier.
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                tokens.push_back({false, QString::fromStdString(code.substr(from, i - from))});
            }
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else {
            // Punctuation is kept one character at a time, so :: becomes two tokens. The brackets
            // and commas that UnmarkedJapanese looks for are always tokens of their own.
            tokens.push_back({false, QString(QLatin1Char(c))});
            ++i;
        }
    }
    return tokens;
}

// The Japanese string literals of tokens that lupdate does not collect: those that are not the
// text of tr("text"), translate("context", "text"), QT_TRANSLATE_NOOP("context", "text") and the
// like.
QStringList UnmarkedJapanese(const std::vector<Token>& tokens) {
    static const QSet<QString> marks{QStringLiteral("tr"),
                                     QStringLiteral("translate"),
                                     QStringLiteral("QT_TR_NOOP"),
                                     QStringLiteral("QT_TRANSLATE_NOOP"),
                                     QStringLiteral("QT_TRANSLATE_N_NOOP"),
                                     QStringLiteral("PELKANO_TRANSLATABLE")};
    // The caller must make sure that k is in range; the conditions below do so by testing k first.
    const auto is = [&](std::size_t k, const char* text) {
        return !tokens[k].literal && tokens[k].text == QLatin1String(text);
    };
    QStringList unmarked;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (!tokens[k].literal || !HasJapanese(tokens[k].text)) {
            continue;
        }
        // For tr("x") the literal is token 2, with the bracket at 1 and tr at 0. Only the name
        // directly before the bracket counts, so object.tr( and Class::tr( are recognised too.
        const bool text = k >= 2 && is(k - 1, "(") && marks.contains(tokens[k - 2].text);
        // For translate("c", "x") the text is token 4, after a comma, the context literal, the
        // bracket and the name. The context must be a plain literal; with anything else in its
        // place the text is reported as unmarked.
        const bool textAfterContext = k >= 4 && is(k - 1, ",") && tokens[k - 2].literal &&
                                      is(k - 3, "(") && marks.contains(tokens[k - 4].text);
        if (!text && !textAfterContext) {
            unmarked << tokens[k].text;
        }
    }
    return unmarked;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and feeds each from the slot of
// the same name with _data added, so renaming one means renaming both. The tests share the
// application's one installed language: those that change it do so through LanguageScope, and the
// others count on finding Japanese.
class LanguageTest : public QObject {
    Q_OBJECT
  private slots:
    void chooseLanguage_data();
    void chooseLanguage();
    void languageFollowsTheLocaleVariables_data();
    void languageFollowsTheLocaleVariables();
    void translationIsComplete();
    void translationHoldsEverySourceText();
    void japaneseTextsAreAllMarkedForTranslation();
    void qtDialogsFollowTheLanguage();
    void englishWindowsShowNoJapanese();
    void englishCaptionsAreNotClipped();
    void placesDifferOnlyWhereListed_data();
    void placesDifferOnlyWhereListed();
    void ruleTextsComeFromValues();
    void savedBytesDoNotDependOnTheLanguage();
};

void LanguageTest::chooseLanguage_data() {
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<bool>("japanese");
    // The locales C and POSIX name no language and give the language of the sources, unlike the
    // empty list in the last row.
    QTest::newRow("C") << QStringList{"C"} << true;
    QTest::newRow("POSIX") << QStringList{"POSIX"} << true;
    QTest::newRow("ja-JP") << QStringList{"ja-JP", "ja-Jpan-JP", "ja"} << true;
    QTest::newRow("ja_JP.UTF-8") << QStringList{"ja_JP.UTF-8"} << true;
    QTest::newRow("en-US") << QStringList{"en-US", "en-Latn-US", "en"} << false;
    QTest::newRow("de-DE") << QStringList{"de-DE", "de"} << false;
    QTest::newRow("zh-CN") << QStringList{"zh-CN", "zh-Hans-CN", "zh"} << false;
    // The first entry with a language the program has decides. French is passed over and Japanese
    // is taken; in the next row English comes before Japanese and wins.
    QTest::newRow("fr, then ja") << QStringList{"fr", "fr-FR", "ja", "ja-JP"} << true;
    QTest::newRow("de, then en, then ja") << QStringList{"de", "en", "ja"} << false;
    // The code jav begins with the letters ja, so a plain comparison of the beginning would
    // wrongly match it.
    QTest::newRow("java is no Japanese") << QStringList{"jav-ID"} << false;
    QTest::newRow("nothing") << QStringList{} << false;
}

void LanguageTest::chooseLanguage() {
    QFETCH(QStringList, uiLanguages);
    QFETCH(bool, japanese);
    // Only Japanese or not is compared.
    QCOMPARE(ChooseLanguage(uiLanguages) == Language::kJapanese, japanese);
}

void LanguageTest::languageFollowsTheLocaleVariables_data() {
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("language");
    // Each row lists the variables to set and the output expected from the child process, "ja" or
    // "en".
    QTest::newRow("none set") << QStringList{} << "ja";
    QTest::newRow("LANG=C") << QStringList{"LANG=C"} << "ja";
    QTest::newRow("LANG=POSIX") << QStringList{"LANG=POSIX"} << "ja";
    QTest::newRow("LANG=C.UTF-8") << QStringList{"LANG=C.UTF-8"} << "ja";
    QTest::newRow("LANG=ja_JP.UTF-8") << QStringList{"LANG=ja_JP.UTF-8"} << "ja";
    QTest::newRow("LANG=en_US.UTF-8") << QStringList{"LANG=en_US.UTF-8"} << "en";
    QTest::newRow("LANG=de_DE.UTF-8") << QStringList{"LANG=de_DE.UTF-8"} << "en";
    // The rows from here on set two variables that disagree, so that each shows which one has
    // precedence: LC_ALL, then LC_MESSAGES, then LANG, with LANGUAGE able to override LANG.
    QTest::newRow("LC_ALL over LANG")
        << QStringList{"LANG=fr_FR.UTF-8", "LC_ALL=ja_JP.UTF-8"} << "ja";
    QTest::newRow("LC_ALL=C over LANG") << QStringList{"LANG=de_DE.UTF-8", "LC_ALL=C"} << "ja";
    QTest::newRow("LC_MESSAGES over LANG")
        << QStringList{"LANG=ja_JP.UTF-8", "LC_MESSAGES=fr_FR.UTF-8"} << "en";
    QTest::newRow("LC_ALL over LC_MESSAGES")
        << QStringList{"LC_MESSAGES=ja_JP.UTF-8", "LC_ALL=en_GB.UTF-8"} << "en";
    QTest::newRow("LANGUAGE over LANG") << QStringList{"LANG=ja_JP.UTF-8", "LANGUAGE=en"} << "en";
    // LANGUAGE is a list in order of preference. French is not available, so the second entry
    // decides, although English is there as well.
    QTest::newRow("LANGUAGE's first known language")
        << QStringList{"LANG=de_DE.UTF-8", "LANGUAGE=fr:ja:en"} << "ja";
    // A list without a known language gives English and does not fall back on LANG, which names
    // Japanese here.
    QTest::newRow("LANGUAGE without a known language")
        << QStringList{"LANG=ja_JP.UTF-8", "LANGUAGE=fr:de"} << "en";
    // Set but empty counts as not set, so LANG decides.
    QTest::newRow("empty LANGUAGE") << QStringList{"LANG=ja_JP.UTF-8", "LANGUAGE="} << "ja";
}

void LanguageTest::languageFollowsTheLocaleVariables() {
    QFETCH(QStringList, variables);
    QFETCH(QString, language);
    // The test program runs itself as a child, because a process takes its locale from the
    // environment it is started with. This variable makes main() print the choice and end; without
    // it the child would run all the tests, this one included, and start children of its own.
    std::vector<std::string> env{std::string(kPrintLanguage) + "=1"};
    for (const QString& v : variables) {
        env.push_back(v.toStdString());
    }
    // A row must be decided by its own variables and not by the locale of whoever runs the tests,
    // so the four names that matter are handed over beside the settings.
    const testing::ProcessResult result =
        testing::RunProcess(QCoreApplication::applicationFilePath().toStdString(), {}, env,
                            {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
    QCOMPARE(result.status, 0);
    // The child writes its answer with a line end, which trimmed() removes.
    QCOMPARE(QString::fromStdString(result.out).trimmed(), language);
}

void LanguageTest::translationIsComplete() {
    const std::vector<TsMessage> messages = ReadTs(QStringLiteral(PELKANO_TS_FILE));
    // An empty or cut-down list has no faults, so the test first makes sure that there are
    // messages to judge.
    QVERIFY(messages.size() > 50);
    const QStringList faults = TsFaults(messages);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void LanguageTest::translationHoldsEverySourceText() {
    // lupdate over the sources, as the build runs it, into a copy of the translation: it must find
    // nothing new (an unfinished message) and nothing gone (a vanished one).
    TempDir dir;
    const QString copy = QString::fromStdString(dir / "pelkano_en.ts");
    QVERIFY(QFile::copy(QStringLiteral(PELKANO_TS_FILE), copy));
    // QFile::copy() takes over the permissions, and the sources may be read-only, in which case
    // lupdate could not write its result into the copy.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    std::vector<std::string> args = ReadLines(PELKANO_LUPDATE_ARGS);
    // ReadLines() gives an empty list for a missing file. Without sources lupdate would have
    // nothing to compare the translation with.
    QVERIFY(args.size() > 10);
    // The -ts option comes after the sources, so that what follows it is taken as the file to
    // update.
    args.push_back("-ts");
    args.push_back(copy.toStdString());
    const testing::ProcessResult result = testing::RunProcess(PELKANO_LUPDATE, args);
    QVERIFY2(result.status == 0, result.err.c_str());
    const std::vector<TsMessage> updated = ReadTs(copy);
    const QStringList faults = TsFaults(updated);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    // The faults above depend on the type lupdate gives a message. Comparing the keys also catches
    // a message that was added, dropped or reworded without such a mark.
    QCOMPARE(Keys(updated), Keys(ReadTs(QStringLiteral(PELKANO_TS_FILE))));
}

void LanguageTest::japaneseTextsAreAllMarkedForTranslation() {
    // A Japanese text in the windows' sources that lupdate does not collect is shown untranslated.
    // (The model's other Japanese texts are what the settings file keeps; the windows show them
    // made anew in their language.)
    const std::vector<Token> sample = Tokens(
        "a = tr(\"\u3042\\n\" // \"x\"\n  \"b\\\"\") + '\\'' + 12 + \"\u3044\" /* \"y\" */ \"d\";\n"
        "b = QCoreApplication::translate(\"c\", \"\u3046\"); {\"n\", QT_TRANSLATE_NOOP(\"c\", "
        "\"\u3048\")}; f(\"\u304a\", 1); g(QT_TRANSLATE_N_NOOP(\"c\", \"%n \u304b\"));");
    QStringList literals;
    for (const Token& t : sample) {
        if (t.literal) {
            literals << t.text;
        }
    }
    // The literals "x" and "y" stand in comments and are absent, while the parts around them are
    // joined. Contexts and plain arguments such as "n" are literals too and stay in the list.
    QCOMPARE(literals, (QStringList{"\u3042\nb\"", "\u3044d", "c", "\u3046", "n", "c", "\u3048",
                                    "\u304a", "c", "%n \u304b"}));
    // The first of the two stands bare after a plus sign, the second is an argument of f, which is
    // not a marking name. The other Japanese texts are in tr() or follow a context.
    QCOMPARE(UnmarkedJapanese(sample), (QStringList{"\u3044d", "\u304a"}));

    // Not texts: font family names.
    const QStringList names{QStringLiteral("IPA Pゴシック")};
    QStringList unmarked;
    int files = 0;
    for (const std::string& line : ReadLines(PELKANO_LUPDATE_ARGS)) {
        // The list holds the arguments for lupdate, so other folders and anything that is not a
        // C++ source or header are skipped.
        if (line.find("/ui/") == std::string::npos ||
            (!line.ends_with(".cpp") && !line.ends_with(".h"))) {
            continue;
        }
        std::ifstream in(line);
        QVERIFY2(in, line.c_str());
        std::stringstream code;
        code << in.rdbuf();
        ++files;
        for (const QString& text : UnmarkedJapanese(Tokens(code.str()))) {
            if (!names.contains(text)) {
                unmarked << QString::fromStdString(line) + QLatin1String(": ") + text;
            }
        }
    }
    // Were the paths to change so that the filter matched next to nothing, the test would check
    // nothing and still pass.
    QVERIFY(files > 10);
    QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(u'\n')));
}

void LanguageTest::qtDialogsFollowTheLanguage() {
    {
        // The inner block ends the Japanese scope before the English one begins; its destructor
        // would otherwise reset the language later on.
        LanguageScope japanese(Language::kJapanese);
        QVERIFY(japanese.ok);
        // The box is made after the install, since Qt gives a standard button its text when the
        // button is created. The text comes from Qt's own translation and not from the program's.
        QMessageBox box(QMessageBox::Warning, {}, {}, QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
    }
    LanguageScope english(Language::kEnglish);
    QVERIFY(english.ok);
    QCOMPARE(CurrentLanguage(), Language::kEnglish);
    QMessageBox box(QMessageBox::Warning, {}, {}, QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
    TempDir dir;
    Window win(dir.path());
    auto picker = win.form.MakeFolderDialog(PickFolderTitle());
    QStringList buttons;
    // The buttons can be listed because the picker is a dialog built from widgets; they belong to
    // Qt, so their language shows whether Qt's part follows along.
    for (const QPushButton* button : picker->findChildren<QPushButton*>()) {
        buttons << button->text();
    }
    QVERIFY2(buttons.contains(QStringLiteral("Cancel")), qPrintable(buttons.join(u',')));
}

void LanguageTest::englishWindowsShowNoJapanese() {
    LanguageScope english(Language::kEnglish);
    QVERIFY(english.ok);
    TempDir dir;
    // The job has to be in place before the window is made, which reads its settings when it
    // starts. The window in turn comes after the language, so that its captions are created in
    // English.
    dir.Write("Pelkano.ini", kJob);
    // A folder name with a line break cannot be kept in a settings file that is read line by line.
    // It is dropped on the folder list further down to bring up the refusal.
    dir.MakeDirs("new\nline");
    Window win(dir.path());
    QStringList shown = PaintedTexts(&win.form);
    // Each of the two layouts shows controls that the other hides, and hidden ones are not
    // painted, so both are collected.
    win.form.ToggleLayout();
    shown << PaintedTexts(&win.form);

    win.progress->ShowSearchFolder(SearchFolderText("/media"));
    win.progress->ShowFolder(QStringLiteral("DCIM"));
    shown << PaintedTexts(win.progress);

    ConditionEditor editor(win.form.tables(), dir.path(), &win.form);
    // These are the [Items] lines of kJob that do not begin with -1, counted from 0. The lines
    // beginning with -1 belong to the one before them, so the five calls load the whole job.
    for (int line : {0, 3, 5, 7, 9}) {  // every row of the editor filled in turn
        QVERIFY(editor.LoadRule(line));
        shown << PaintedTexts(&editor);
    }
    auto digest = editor.MakeDigestDialog();
    // For the dialogs only the texts are read and nothing is executed, since a modal dialog would
    // block the test.
    shown << digest->windowTitle() << digest->nameFilters();
    // Filling a new digest file from a folder: the question, the folder picker, the progress.
    auto question = editor.MakeFillQuestion(QStringLiteral("/new.dgt"));
    shown << question->text();
    for (const QAbstractButton* button : question->buttons()) {
        shown << button->text();
    }
    shown << editor.MakeFillFolderDialog()->windowTitle();
    {
        DigestFilling filling("/new.dgt", "/media/card", &editor);
        filling.progress().show();
        shown << PaintedTexts(&filling.progress());
    }

    // The messages: a run's failures, folders refused, a settings folder that cannot be written.
    RunSummary summary(64);
    // Walks the enumeration by number, so a step added between the two ends is covered by itself,
    // while one added after kRead needs this limit moved.
    for (int step = static_cast<int>(FailureStep::kNoDestination);
         step <= static_cast<int>(FailureStep::kRead); ++step) {
        FileEvent failed{FileAction::kFailed, "/a", "b", "/c", {}, static_cast<FailureStep>(step)};
        failed.error = std::error_code(EACCES, std::generic_category());
        summary.OnFile(failed);
    }
    // The step stays the same here and the system error changes, so that the wording for each kind
    // of error is collected. The loop above does it the other way round.
    for (int error : {ENOSPC, EDQUOT, EROFS, EPERM, ENOENT, ENAMETOOLONG, EEXIST, EXDEV, EIO}) {
        FileEvent failed{FileAction::kFailed, "/a", "b", "/c", {}, FailureStep::kMove};
        failed.error = std::error_code(error, std::generic_category());
        summary.OnFile(failed);
    }
    summary.OnFolderSkipped("/d", FolderSkip::kCannotOpen,
                            std::error_code(EACCES, std::generic_category()));
    summary.OnFolderSkipped("/e", FolderSkip::kNotReadToEnd,
                            std::error_code(EIO, std::generic_category()));
    for (int kind = static_cast<int>(DigestProblemKind::kNoFileNamed);
         kind <= static_cast<int>(DigestProblemKind::kPlacedNotRecorded); ++kind) {
        summary.OnDigestProblem("/f.dgt", {static_cast<DigestProblemKind>(kind), 2},
                                std::error_code(EACCES, std::generic_category()));
    }
    shown << FailureMessage(summary);
    // Beyond the failures a message names: "and n more".
    RunSummary many(1);
    // Three failures against a limit of 1 leave two that are not named one by one, which brings
    // the closing line into the message.
    for (int i = 0; i < 3; ++i) {
        FileEvent failed{FileAction::kFailed, "/a", "b", "/c", {}, FailureStep::kCopy};
        failed.error = std::error_code(ENOSPC, std::generic_category());
        many.OnFile(failed);
    }
    shown << FailureMessage(many);
    win.form.folderList().DropOnList({dir / "new\nline"});
    // The message box is a named child of the window and is found after the drop has returned, so
    // it does not block as a modal exec() would.
    auto* refused = win.form.findChild<QMessageBox*>(QStringLiteral("RefusedFolders"));
    QVERIFY(refused != nullptr);
    shown << refused->text() << refused->informativeText();
    platform::SettingsFolder unwritable{dir / "missing", {}};
    shown << QString::fromStdString(SettingsFolderProblem(unwritable));
    shown << PickFolderTitle();
    // A run of a job that another window runs, and a settings file too large to read.
    std::vector<QString> names;
    // Takes the place of the message boxes: it notes the name, so that the order can be checked,
    // and the text, so that it is searched for Japanese like the rest.
    const auto keep = [&](const QString& name, const QString& text) {
        names.push_back(name);
        shown << text;
    };
    win.form.SetShowMessage(keep);
    {
        platform::FileLock other;
        // A false result means that the lock was taken. It is held to the end of the block, so
        // StartRun() finds the job in use and has to refuse.
        QVERIFY(!LockJob(dir.path(), other));
        win.form.StartRun();
        QVERIFY(!win.form.running());
    }
    TempDir large;
    large.Write("Pelkano.ini", kJob);
    const std::string largePath = large / "Pelkano.ini";
    // Extends the file to one byte more than the limit, the smallest size that must be refused,
    // without writing that much data. The beginning is still a valid job, so its size is the only
    // reason for the refusal.
    QCOMPARE(::truncate(largePath.c_str(), static_cast<off_t>(kSettingsFileLimit) + 1), 0);
    {
        MainWindow unreadable(large.path());
        unreadable.SetShowMessage(keep);
        unreadable.ShowStartProblems();
    }
    // The whole list is compared, so a missing message, an extra one or another order fails as
    // well.
    QCOMPARE(names, (std::vector<QString>{QStringLiteral("AnotherRun"),
                                          QStringLiteral("SettingsUnreadable")}));

    // The preview of a run with every action, and the undo: its question, every reason it gives
    // for a change that stays, and the message when there is nothing to undo.
    shown << win.form.controls()["start"]->toolTip()
          << win.form.startMenu()->actions().value(0)->text();
    std::vector<PlanRow> planned;
    // One row for each action, each with an error, so that the preview has a text to show for
    // every action there is.
    for (std::size_t a = 0; a < kPlanActionCount; ++a) {
        planned.push_back(PlanRow{static_cast<PlanAction>(a), "/a", "/b", FailureStep::kMove,
                                  std::error_code(EACCES, std::generic_category())});
    }
    PreviewWindow preview(std::move(planned));
    // The filter is switched on before painting, because the test reads only what is drawn and the
    // rows of this action would otherwise not be sure to appear.
    preview.filter(PlanAction::kLeave)->setChecked(true);
    preview.show();
    shown << PaintedTexts(&preview);
    // Eight different counts above zero, so that no part of the question is left out for having
    // nothing to tell.
    shown << UndoQuestionText(RunJournal(), JournalCounts{1, 2, 3, 4, 5, 6, 7, 8});
    for (int r = 0; r <= static_cast<int>(UndoReason::kCopiedBackCopyNotRemoved); ++r) {
        shown << UndoReasonText(static_cast<UndoReason>(r), QStringLiteral("/x"));
    }
    for (int k = 0; k <= static_cast<int>(CounterKeep::kMovedSince); ++k) {
        CounterStep counter;
        counter.keep = static_cast<CounterKeep>(k);
        shown << CounterKeepText(counter);
    }
    // No run has been made in this folder, so there is nothing to take back. The message still
    // goes through keep, which the window was given above.
    win.form.UndoLastRun();
    QCOMPARE(names.back(), QStringLiteral("NothingToUndo"));

    QStringList japanese;
    for (const QString& text : shown) {
        if (HasJapanese(text)) {
            japanese << text;
        }
    }
    QVERIFY2(japanese.isEmpty(), qPrintable(japanese.join(u'\n')));
    // The English texts really were drawn.
    QVERIFY2(shown.contains(QStringLiteral("Start")), qPrintable(shown.join(u',')));
    QVERIFY2(shown.contains(QStringLiteral("Remove folder")), qPrintable(shown.join(u',')));
}

void LanguageTest::englishCaptionsAreNotClipped() {
    TempDir dir;
    dir.Write("Pelkano.ini", kJob);
    // The Japanese windows give the overlaps the design has (a check box reaching a pixel into its
    // field, ...).
    QSet<QString> designed;
    {
        // No scope is active yet, so this window is Japanese. The block ends before the language
        // changes, so that no window built with Japanese captions is left when the English ones
        // are measured.
        Window win(dir.path());
        designed = Overlaps(&win.form);
        win.form.ToggleLayout();
        // The pairs are gathered over both layouts and the other windows into one set, since
        // CaptionFaults gets the same set for each of them later.
        designed += Overlaps(&win.form);
        designed += Overlaps(win.progress);
        ConditionEditor editor(win.form.tables(), dir.path(), &win.form);
        designed += Overlaps(&editor);
    }
    LanguageScope english(Language::kEnglish);
    QVERIFY(english.ok);
    Window win(dir.path());
    // Only overlaps that the Japanese windows lack count here. Texts that are cut off and controls
    // that reach out are faults in any case.
    QStringList faults = CaptionFaults(&win.form, designed);
    win.form.ToggleLayout();
    faults << CaptionFaults(&win.form, designed);
    // Every grid's texts, the rule grid's English labels and summaries among them.
    for (const char* name : {"searchFolders", "destinationList", "ruleGrid"}) {
        // Run after the switch of layout, as the check reports a grid that draws no text as
        // faulty.
        faults << GridCellFaults(win.form.controls().get<Grid>(name));
    }
    win.progress->ShowSearchFolder(SearchFolderText("/m"));
    faults << CaptionFaults(win.progress, designed);
    ConditionEditor editor(win.form.tables(), dir.path(), &win.form);
    // An editor with a rule loaded is measured with its fields and summaries filled in.
    QVERIFY(editor.LoadRule(4));
    faults << CaptionFaults(&editor, designed);
    // The rule grid's fitted column widths come from the Japanese labels, so that what is saved
    // does not depend on the language; the English labels must fit them too.
    const QFontMetrics metrics(win.w("ruleGrid")->font());
    const std::array<int, 3> columns = FittedRuleColumns(metrics);
    // The last entry stands for the highest number tried: kActionFirstTarget + 11 is shown as "To
    // 12", so adding 98 gives "To 99", two digits wide.
    for (int32_t action : {int32_t{kActionDelete}, int32_t{kActionTrash}, int32_t{kActionIgnore},
                           int32_t{kActionFirstTarget + 98}}) {
        const QString label = ShownActionLabel(action);
        // The first column also holds the check image, so the text starts further right by
        // kTextShift; the kind column below has no such shift.
        if (8 + CheckImages::kTextShift + metrics.horizontalAdvance(label) > columns[0]) {
            faults << QStringLiteral("action column: ") + label;
        }
    }
    for (int32_t kind = 0; kind < kConditionKindCount; ++kind) {
        const QString label = ShownKindLabel(kind);
        if (8 + metrics.horizontalAdvance(label) > columns[1]) {
            faults << QStringLiteral("kind column: ") + label;
        }
    }
    // Controls seen in both layouts report the same fault twice.
    faults.removeDuplicates();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void LanguageTest::placesDifferOnlyWhereListed_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("Japanese") << false;
    QTest::newRow("English") << true;
}

void LanguageTest::placesDifferOnlyWhereListed() {
    // Japanese: the designed places; a label, check box or radio button may only grow to its
    // caption, every other control (push buttons, fields, grids, boxes) is exactly as designed.
    // English: the listed places replace the designed ones, and push buttons may grow too.
    QFETCH(bool, english);
    LanguageScope scope(english ? Language::kEnglish : Language::kJapanese);
    QVERIFY(scope.ok);
    TempDir dir;
    Window win(dir.path());
    QStringList moved;
    for (const ControlSpec& design : MainWindowDesign()) {
        QRect expected(design.x, design.y, design.width, design.height);
        // Starts from the designed place and replaces it only in English and only when the name is
        // listed, so a control missing from the list has to stay where the design puts it.
        for (const EnglishPlace& place : MainWindowEnglishPlaces()) {
            if (english && QLatin1String(place.name) == QLatin1String(design.name)) {
                expected = QRect(place.x, place.y, place.width, place.height);
            }
        }
        QWidget* w = win.w(design.name);
        const QRect actual = w->geometry();
        // Labels, check boxes and radio buttons may grow in either language, push buttons only in
        // English. For the others the rectangle must match exactly.
        const bool mayGrow = qobject_cast<QLabel*>(w) != nullptr ||
                             qobject_cast<QCheckBox*>(w) != nullptr ||
                             qobject_cast<QRadioButton*>(w) != nullptr ||
                             (english && qobject_cast<QPushButton*>(w) != nullptr);
        // Widened for a caption at most; never moved, never lower, never narrower.
        const bool fits = mayGrow ? actual.topLeft() == expected.topLeft() &&
                                        actual.height() >= expected.height() &&
                                        actual.width() >= expected.width()
                                  : actual == expected;
        if (!fits) {
            moved << QStringLiteral("%1: (%2, %3, %4 x %5)")
                         .arg(QLatin1String(design.name))
                         .arg(actual.x())
                         .arg(actual.y())
                         .arg(actual.width())
                         .arg(actual.height());
        }
    }
    QVERIFY2(moved.isEmpty(), qPrintable(moved.join(u'\n')));
    // Growing captions must not have stretched the window: the size is the designed one in both
    // languages.
    QCOMPARE(win.form.size(), QSize(kMainClientWidth, kMainClientHeight));
}

void LanguageTest::ruleTextsComeFromValues() {
    JobTables tables;
    ConditionForm form;
    form.kindChecks[kKindSize] = true;
    form.edits[kSizeMin] = "100";
    // The units count upwards: 1 is shown as kB, 2 as MB and, in the second rule, 3 as GB. This
    // rule therefore reads from 100kB to 2MB.
    form.minSizeUnit = 1;
    form.edits[kSizeMax] = "2";
    form.maxSizeUnit = 2;
    form.kindChecks[kKindCreated] = true;
    form.edits[kCreatedFromYear] = "2024";
    form.edits[kCreatedFromMonth] = "1";
    form.edits[kCreatedFromDay] = "5";
    form.kindChecks[kKindUpdated] = true;
    form.edits[kModifiedUntilYear] = "2023";
    form.edits[kModifiedUntilMonth] = "12";
    form.edits[kModifiedUntilDay] = "31";
    form.kindChecks[kKindWidth] = true;
    form.edits[kWidthMin] = "640";
    form.kindChecks[kKindHeight] = true;
    // A negative limit is stored like any other value here, and its summary has to agree with the
    // stored text as well.
    form.edits[kHeightMax] = "-1";
    form.kindChecks[kKindExtension] = true;
    form.edits[kExtensionText] = "jpg";
    StoreNewRule(form, tables);
    ConditionForm sizeOnly;
    sizeOnly.kindChecks[kKindSize] = true;
    sizeOnly.edits[kSizeMax] = "3";
    sizeOnly.maxSizeUnit = 3;
    StoreNewRule(sizeOnly, tables);
    ConditionForm digest;
    digest.kindChecks[kKindDigest] = true;
    // The folder has a Japanese name on purpose: the cell shows only the file name, so the path
    // must not turn up in the English check below, though it is what gets saved.
    digest.edits[kDigestFile] = "/home/me/写真/archive.dgt";
    digest.compareThumbnails = true;
    StoreNewRule(digest, tables);
    tables.rules()[0].action = kActionFirstTarget + 11;
    tables.rules()[6].action = kActionTrash;
    // The first form gives six lines: extension, size, two dates, width and height. The other two
    // give one each, at index 6 and 7.
    QCOMPARE(static_cast<int>(tables.rules().size()), 8);
    // Row 0 is the heading, so row 8 shows the rule at index 7. Column 2 is the condition's text.
    QCOMPARE(ShownRuleCell(tables, 8, 2), QStringLiteral("archive.dgt (サムネイル)"));

    // In Japanese every cell shows what the model gives, and the summaries made from the values are
    // the ones the editor stored.
    for (int row = 0; row <= static_cast<int>(tables.rules().size()) + 1; ++row) {
        for (int col = 0; col < 3; ++col) {
            QCOMPARE(ShownRuleCell(tables, row, col),
                     QString::fromStdString(RuleGridCell(tables, row, col).text));
        }
    }
    for (const RuleItem& line : tables.rules()) {
        // Only the kinds from size to height have a summary made from numbers. The text of the
        // others is what the user typed.
        if (line.kind >= kKindSize && line.kind <= kKindHeight) {
            QCOMPARE(RuleSummary(line), QString::fromStdString(line.text));
        }
    }
    for (int32_t action : {0, 1, 2, 3, 14, -1}) {
        QCOMPARE(ShownActionLabel(action), QString::fromStdString(ActionLabel(action)));
    }
    // The stored text is shown in Japanese as it is, and in English made anew from the values.
    RuleItem edited = tables.rules()[1];  // the size line
    edited.text = "hand-edited";
    QCOMPARE(ShownRuleText(edited), QStringLiteral("hand-edited"));
    LanguageScope english(Language::kEnglish);
    QVERIFY(english.ok);
    const QString size = ShownRuleText(edited);
    QVERIFY2(size.contains(QStringLiteral("100kB")) && size.contains(QStringLiteral("2MB")),
             qPrintable(size));
    // The text was changed but the numbers were not, so the summary must come out the same as that
    // of the untouched line.
    QCOMPARE(ShownRuleText(edited), RuleSummary(tables.rules()[1]));
    QCOMPARE(ShownActionLabel(kActionFirstTarget + 11), QStringLiteral("To 12"));
    for (int row = 1; row <= static_cast<int>(tables.rules().size()); ++row) {
        for (int col = 0; col < 3; ++col) {
            const QString text = ShownRuleCell(tables, row, col);
            QVERIFY2(!HasJapanese(text), qPrintable(text));
        }
    }
    QCOMPARE(ShownRuleCell(tables, 7, 2), QStringLiteral("max 3GB"));
    QCOMPARE(ShownRuleCell(tables, 8, 2), QStringLiteral("archive.dgt (thumbnail)"));
    QCOMPARE(QString::fromStdString(tables.rules()[7].text),
             QStringLiteral("/home/me/写真/archive.dgt"));  // what is saved stays the whole path
    // Patterns and extension lists are the user's and stay as stored.
    QCOMPARE(ShownRuleCell(tables, 1, 2), QStringLiteral("jpg"));
}

void LanguageTest::savedBytesDoNotDependOnTheLanguage() {
    // The same edits in a Japanese and in an English window: a layout switch, a new rule whose
    // summaries the editor writes (a size unit stepped by a click on its label), a rule given a
    // destination, and the close that saves.
    std::map<Language, std::string> saved;
    // Both passes start from the same bytes in a folder of their own, so any difference at the end
    // comes from the language.
    for (Language language : {Language::kJapanese, Language::kEnglish}) {
        LanguageScope scope(language);
        QVERIFY(scope.ok);
        TempDir dir;
        dir.Write("Pelkano.ini", kJob);
        {
            Window win(dir.path());
            win.form.ToggleLayout();
            bool opened = false;
            // Set up before the click, because the click on newRule runs the editor's event loop
            // and returns only when the editor is closed. That is also why the lambda may hold
            // opened by reference.
            OnNextModal([&](QWidget* editor) {
                opened = editor != nullptr;
                // In a lambda QVERIFY leaves only the lambda and not the test. The flag is
                // therefore checked again after the click.
                QVERIFY(editor != nullptr);
                editor->findChild<QCheckBox*>("sizeOn")->setChecked(true);
                editor->findChild<QLineEdit*>("sizeMin")->setText(QStringLiteral("5000"));
                auto* unit = editor->findChild<QLabel*>("sizeMinUnit");
                // The click moves the unit one step on, from which the editor recalculates the
                // number in the field beside it.
                QTest::mouseClick(unit, Qt::LeftButton, {}, QPoint(2, 2));
                editor->findChild<QCheckBox*>("modifiedOn")->setChecked(true);
                editor->findChild<QLineEdit*>("modifiedFromYear")->setText(QStringLiteral("2020"));
                editor->findChild<QLineEdit*>("modifiedFromMonth")->setText(QStringLiteral("2"));
                // 2020 is a leap year, so this is a valid date.
                editor->findChild<QLineEdit*>("modifiedFromDay")->setText(QStringLiteral("29"));
                editor->findChild<QCheckBox*>("heightOn")->setChecked(true);
                editor->findChild<QLineEdit*>("heightMin")->setText(QStringLiteral("480"));
                editor->findChild<QPushButton*>("addRule")->click();
            });
            qobject_cast<QPushButton*>(win.w("newRule"))->click();
            QVERIFY(opened);
            // Both selections have to be made before the button is pressed, since it gives the
            // chosen rule the chosen destination.
            win.form.controls().get<Grid>("destinationList")->setRow(4);
            // The job's ten lines fill rows 1 to 10 and the new rule's size, date and height lines
            // follow, so row 12 is the middle one. The change must still reach the head of the
            // rule, which is the line looked for below.
            win.form.controls().get<Grid>("ruleGrid")->setRow(12);
            qobject_cast<QPushButton*>(win.w("changeRuleDestination"))->click();
            win.form.close();
        }
        // Read only after the window has been closed and destroyed, when the saving is done.
        saved[language] = dir.Read("Pelkano.ini");
    }
    const std::string& japanese = saved[Language::kJapanese];
    QVERIFY(japanese.find("5000") == std::string::npos);  // the unit step divided it
    // The new rule's first line: after the 1 come the destination just given, 4, and the kind, 4,
    // which is size. Finding it shows that the edits were really made and saved, so the comparison
    // is not between two unchanged files.
    QVERIFY2(japanese.find("\r\n1,4,4,") != std::string::npos, japanese.c_str());
    QCOMPARE(QString::fromStdString(saved[Language::kEnglish]), QString::fromStdString(japanese));
}

}  // namespace pelkano

int main(int argc, char** argv) {
    // The language the program would choose in this environment, for the locale variable rows.
    if (qEnvironmentVariableIsSet(pelkano::kPrintLanguage)) {
        QCoreApplication app(argc, argv);
        std::puts(pelkano::SystemLanguage() == pelkano::Language::kJapanese ? "ja" : "en");
        return 0;
    }
    QApplication app(argc, argv);
    // Set before any window is made, as the caption tests measure text widths in this font.
    app.setFont(pelkano::WindowFont());
    pelkano::LanguageTest test;
    // qExec() returns the number of failed tests, which becomes the exit status: 0 when all of
    // them passed.
    return QTest::qExec(&test, argc, argv);
}

#include "language_test.moc"
